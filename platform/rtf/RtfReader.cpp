/*
 * Sends input that begins with "{\rtf" through a new TRtfBuilder and the rest through
 * setPlainText, with undo off meanwhile.
 */
#include "RtfReader.h"

#include "RtfBuilder.h"

#include <QTextDocument>

TRtfReadResult ReadRtf(const QByteArray &AData, QTextDocument &ADocument)
{
    ADocument.setUndoRedoEnabled(false);
    ADocument.clear();
    TRtfReadResult result;
    try {
        if (AData.startsWith("{\\rtf")) {
            RtfReading::TRtfBuilder builder(ADocument);
            builder.Run(AData);
            result = builder.Result;
        } else {
            ADocument.setPlainText(QString::fromUtf8(AData));
        }
    } catch (...) {
        // After an error the document keeps what was built so far; just its undo setting is
        // restored.
        ADocument.setUndoRedoEnabled(true);
        throw;
    }
    ADocument.setUndoRedoEnabled(true);
    ADocument.clearUndoRedoStacks();
    ADocument.setModified(false);
    return result;
}
