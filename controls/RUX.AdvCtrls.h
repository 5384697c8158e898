// Advanced controls: the signature pad and the PDF viewer (RUX.AdvCtrls.Signature,
// RUX.AdvCtrls.PDFViewer) and the rich-text editor (a server document edited in the station
// and saved back to the file server).
#pragma once

#include "RUX.Resources.h"
#include "widgets/NYV.RichEdit.h"

// Edits one server document: loads its cached copy (downloading it first when missing) at
// activation, saves it to the cache and queues its upload on the save button or the command
// "save". A save is refused with a warning until the document has been read (or the server
// said it has no such file: a new document), after a read error, and for a name without a
// cache path, so the server's document is never overwritten with an empty one. PDF names are
// written only. Read and write errors of a command reach the server message's handling.
class TRuxRichEditor : public TResourcyRuxControl
{
    RUX_CONTROL(TRuxRichEditor, "richTextEditor", TNyvRichEdit)

public:
    enum TDocumentState { dsNotLoaded, dsLoaded, dsNewDocument, dsReadError };

    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    void Activate() override;
    void OnResourceAvailable(int32_t AResourceID, const QString &AFileName) override;
    void OnResourceFailed(int32_t AResourceID, int32_t AStatusCode) override;
    // Writes the document to the cache and queues its upload with the parameter "fileName".
    void Save();

    const QString &FileName() const { return f_fileName; }
    TDocumentState DocumentState() const { return FDocumentState; }

private:
    QString f_fileName;
    QString f_cmd;
    TDocumentState FDocumentState = dsNotLoaded;
    // The cache file whose content the editor shows.
    QString FShownFile;

    QString LocalFile() const;
    void RunCommand(const QString &ACommand);
    void LoadDocument();
};

// Registers the advanced controls in their order: signature pad, rich-text editor, PDF viewer.
void RegisterAdvCtrls();
