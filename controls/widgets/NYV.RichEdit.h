// The rich-text editor widget: an edit tool bar (cut, copy, paste, undo, redo, save) and a
// format tool bar (bold, italic, underline, strike-out, font, size, colour, alignment, lists)
// over a text editor whose buttons follow the format at the cursor. Documents are read and
// written by file extension: "html"/"htm" as HTML, "pdf" written only, everything else RTF.
// The editor never reads a local file or a network address on behalf of a document: pictures
// and style sheets come from data: URLs and from files inside the resource folder only.
// UI thread. Reader and writer errors raise EQorError.
#pragma once

#include <QColor>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QFontComboBox;
class QTextList;
class QToolBar;

enum TRichDocumentFormat { rdfRtf, rdfHtml, rdfPdf };

// The format of a file name: its extension without the dot, letters a-z without regard to case.
TRichDocumentFormat RichDocumentFormatOf(const QString &AFileName);

// A text editor whose documents load resources only from data: URLs and from files inside
// its resource folder; every other name gets a transparent 1x1 picture (or an empty text).
class TNyvRichTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit TNyvRichTextEdit(QWidget *AParent = nullptr);

    // Files below this folder may be shown; empty: none.
    void SetResourceFolder(const QString &AFolder) { FResourceFolder = AFolder; }
    const QString &ResourceFolder() const { return FResourceFolder; }

    QVariant loadResource(int AType, const QUrl &AName) override;

private:
    QString FResourceFolder;

    QString LocalFileOf(const QUrl &AName) const;
};

class TNyvRichEdit : public QWidget
{
    Q_OBJECT

public:
    // Asks for a colour without blocking; ADone gets it (not called when nothing was chosen).
    using TColorChooser
        = std::function<void(const QColor &AInitial, std::function<void(const QColor &)> ADone)>;

    explicit TNyvRichEdit(QWidget *AParent = nullptr);

    TNyvRichTextEdit &Editor() const { return *FRichEditor; }
    QToolBar &EditToolBar() const { return *FEditToolBar; }
    QToolBar &FormatToolBar() const { return *FFormatToolBar; }
    // The tool bar's buttons, by their names ("save", "bold", "alignCenter", "bulletList" ...).
    QAction *Action(const QString &AName) const;
    QFontComboBox &FontBox() const { return *FFontBox; }
    QComboBox &SizeBox() const { return *FSizeBox; }

    // Reads AFileName as HTML or RTF (PDF: EQorError) into a new document, which replaces the
    // shown one only when it was read; afterwards there is nothing to undo. Returns the
    // reader's warnings.
    QStringList LoadFile(const QString &AFileName);
    // Writes the document as HTML, PDF or RTF; a failed write keeps the old file.
    void SaveFile(const QString &AFileName) const;

    const QString &Design() const { return FDesign; }
    void SetDesign(const QString &AValue) { FDesign = AValue; }
    void SetColorChooser(TColorChooser AChooser) { FColorChooser = std::move(AChooser); }

Q_SIGNALS:
    // The save button was pressed.
    void SaveRequested();

private:
    TNyvRichTextEdit *FRichEditor = nullptr;
    QToolBar *FEditToolBar = nullptr;
    QToolBar *FFormatToolBar = nullptr;
    QFontComboBox *FFontBox = nullptr;
    QComboBox *FSizeBox = nullptr;
    QString FDesign;
    TColorChooser FColorChooser;

    QAction *AddAction(QToolBar *ABar, const QString &AName, const QString &AText,
        const QString &AIcon, bool ACheckable = false);
    void BuildEditToolBar();
    void BuildFormatToolBar();
    void BindDocument();
    void MergeFormat(const QTextCharFormat &AFormat);
    void SetAlignment(Qt::Alignment AAlignment);
    void ToggleList(int AStyle);
    void ChooseColor();
    void FollowCharFormat(const QTextCharFormat &AFormat);
    void FollowBlock();
};
