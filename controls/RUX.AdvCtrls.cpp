/*
 * Implements the rich-text editor control and registers it with the signature pad and the PDF
 * viewer. Activate loads the cached document or requests it, and the answer arrives in
 * OnResourceAvailable or OnResourceFailed. FDocumentState records how that went, and Save consults
 * it before it writes the cache file and queues the upload. The save button and the "save" command
 * both end in Save.
 */
#include "RUX.AdvCtrls.h"

#include "RUX.AdvCtrls.PDFViewer.h"
#include "RUX.AdvCtrls.Signature.h"

#include "RUX.IO.h"
#include "Zel.Logging.h"
#include "files/PrivateFolders.h"
#include "rtl/SysUtils.h"

#include <QFileInfo>

namespace {

bool IsFile(const QString &APath)
{
    return !APath.isEmpty() && QFileInfo(APath).isFile();
}

} // namespace

void TRuxRichEditor::CreateInstance(QWidget *AParent)
{
    TResourcyRuxControl::CreateInstance(AParent);
    Connect(&View(), &TNyvRichEdit::SaveRequested, [this] { Save(); });
}

QString TRuxRichEditor::LocalFile() const
{
    return RUX_IO ? RUX_IO->PathOf(f_fileName) : QString();
}

void TRuxRichEditor::ReadState(TQorControlReader &AReader)
{
    TResourcyRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    QString value;
    // The name is read before the command, so a "save" in the same message already uses the new
    // name.
    if (properties.Read("fileName", value))
        f_fileName = value;
    if (properties.Read("_cmd", value))
        f_cmd = value;
    if (!f_cmd.isEmpty()) {
        const QString command = f_cmd;
        // Cleared before it runs, so the command is not repeated by the next message, even if it
        // throws.
        f_cmd.clear();
        RunCommand(command);
    }
}

void TRuxRichEditor::RunCommand(const QString &ACommand)
{
    if (SameText(ACommand, QStringLiteral("save")))
        Save();
    // "load" sets the file name to itself: the document loads at the next activation.
}

void TRuxRichEditor::Activate()
{
    TResourcyRuxControl::Activate();
    if (f_fileName.isEmpty())
        return;
    // A PDF is written only: there is nothing to read, so it counts as loaded.
    if (RichDocumentFormatOf(f_fileName) == rdfPdf) {
        FDocumentState = dsLoaded;
        return;
    }
    const QString local = LocalFile();
    // The document shown is this file already: reading it again would drop unsaved edits.
    if (FDocumentState == dsLoaded && local == FShownFile)
        return;
    if (IsFile(local)) {
        __trace("RUX RichEditor control: loading local copy of %s", local);
        // A damaged document must not stop the activation of the other controls.
        RuxGuarded([this] { LoadDocument(); });
    } else {
        // Until an answer comes, a document that was never loaded stays dsNotLoaded, and Save
        // refuses it.
        RequestResource(0, f_fileName);
    }
}

void TRuxRichEditor::OnResourceAvailable(int32_t AResourceID, const QString &)
{
    if (AResourceID == 0)
        LoadDocument();
}

void TRuxRichEditor::OnResourceFailed(int32_t AResourceID, int32_t AStatusCode)
{
    // The server has no such document: the editor starts a new one, which a save creates.
    if (AResourceID == 0 && (AStatusCode == 404 || AStatusCode == 410)
        && FDocumentState == dsNotLoaded)
        FDocumentState = dsNewDocument;
}

void TRuxRichEditor::LoadDocument()
{
    const QString local = LocalFile();
    if (!IsFile(local))
        return;
    // Set before the file is read, so the folder is already known to the editor during loading.
    if (RUX_IO)
        View().Editor().SetResourceFolder(RUX_IO->LocalRoot());
    QStringList warnings;
    try {
        warnings = View().LoadFile(local);
    } catch (...) {
        // The state is recorded before the exception goes on: Save then refuses to write over the
        // file that could not be read, and the next activation tries to load it again.
        FDocumentState = dsReadError;
        FShownFile.clear();
        throw;
    }
    for (const QString &warning : warnings)
        __warn("RUX RichEditor control: %s: %s", local, warning);
    FDocumentState = dsLoaded;
    FShownFile = local;
}

void TRuxRichEditor::Save()
{
    if (f_fileName.isEmpty())
        return;
    const QString local = LocalFile();
    if (local.isEmpty()) {
        __warn("RUX RichEditor control: %s has no place in the cache, not saved", f_fileName);
        return;
    }
    const bool pdf = RichDocumentFormatOf(f_fileName) == rdfPdf;
    // A PDF skips this check and the next, because its content is never read and there is nothing
    // to lose by writing it.
    if (!pdf && FDocumentState == dsReadError) {
        __warn("RUX RichEditor control: %s could not be read, not saved", f_fileName);
        return;
    }
    if (!pdf && FDocumentState == dsNotLoaded) {
        __warn("RUX RichEditor control: %s is not loaded yet, not saved", f_fileName);
        return;
    }
    ForcePrivateDirectories(QFileInfo(local).absolutePath());
    View().SaveFile(local);
    // The editor now shows what the file holds. A new document thereby counts as loaded, and the
    // next activation does not read it again over later edits. A PDF leaves FShownFile alone, as
    // it is not a file the editor can show.
    if (!pdf) {
        FDocumentState = dsLoaded;
        FShownFile = local;
    }
    // The callbacks are empty: the outcome of the upload changes neither the document state nor
    // the file in the cache.
    AddUploadTask(
        QString(), local, 0, [](const TDataTransferTask &) {},
        [](const TDataTransferTask &, int64_t, int64_t, bool &) {},
        [](const TDataTransferTask &, bool) {}, {{QStringLiteral("fileName"), f_fileName}});
}

void RegisterAdvCtrls()
{
    RegisterControls(
        {ClassOf<TRuxSignature>(), ClassOf<TRuxRichEditor>(), ClassOf<TRuxPdfViewer>()});
}
