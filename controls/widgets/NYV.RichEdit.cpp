/*
 * Builds a rich-text editor under two tool bars and moves documents between it and files. A button
 * changes the text through the cursor, and the Follow methods then read the format back into the
 * buttons and boxes, so the text and not the button holds the state. Loading fills a separate
 * document and swaps it in once it is complete; saving encodes the whole document in memory before
 * the file is written. Pictures and style sheets that a document names pass through the editor's
 * loadResource, which answers from the name itself, from the resource folder or with a blank.
 */
#include "NYV.RichEdit.h"

#include "QOR.h"
#include "files/AtomicFile.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QImage>
#include <QPdfWriter>
#include <QPointer>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextList>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The extension without the dot, with only the letters a-z lowered.
QString ExtensionOf(const QString &AFileName)
{
    // The folder part is cut off first, so a dot in a folder name does not count:
    // "/docs.v2/Letter.HTML" gives "html" and "/docs.v2/letter" gives an empty extension.
    const QString name = QFileInfo(AFileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    for (QChar &c : extension) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return extension;
}

QImage TransparentPixel()
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// The payload of a data: URL ("data:[type][;base64],payload").
QByteArray DataUrlPayload(const QUrl &AUrl)
{
    // The fully encoded form is plain ASCII, so toLatin1() below loses nothing.
    const QString text = AUrl.toString(QUrl::FullyEncoded);
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    // Without a comma there is no payload; a picture then fails to decode and ResourceOf turns it
    // into the transparent pixel.
    if (comma < 0)
        return QByteArray();
    const QString header = text.left(comma);
    // Only the first comma divides, later ones belong to the payload. Percent codes are undone
    // before base64, because characters such as "=" may arrive as "%3D".
    const QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1).toLatin1());
    return header.endsWith(QLatin1String(";base64")) ? QByteArray::fromBase64(payload) : payload;
}

QVariant ResourceOf(int AType, const QByteArray &AData)
{
    if (AType == QTextDocument::ImageResource) {
        QImage image;
        // Data that is no readable picture gives the same blank as a refused name, so a broken
        // picture does not stop the document from loading.
        if (image.loadFromData(AData) && !image.isNull())
            return image;
        return TransparentPixel();
    }
    return QString::fromUtf8(AData);
}

// A refusal still answers with a value: QTextDocument tries to load the name by itself when the
// editor returns an invalid variant, which would go around the folder check.
QVariant RefusedResource(int AType)
{
    if (AType == QTextDocument::ImageResource)
        return TransparentPixel();
    return QString(QLatin1String(""));
}

QByteArray ReadWholeFile(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        RaiseQorError("Cannot read %s: %s", {AFileName, file.errorString()});
    return file.readAll();
}

QByteArray PdfOf(const QTextDocument &ADocument)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the writer while its buffer still exists and before the bytes
        // are returned.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        std::unique_ptr<QTextDocument> copy(ADocument.clone());
        copy->print(&writer);
    }
    return pdf;
}

} // namespace

// LoadFile and SaveFile both choose by this result, so a name is read and written alike:
// "Page.HTM" is HTML, and "letter", having no extension, is RTF.
TRichDocumentFormat RichDocumentFormatOf(const QString &AFileName)
{
    const QString extension = ExtensionOf(AFileName);
    if (extension == QLatin1String("html") || extension == QLatin1String("htm"))
        return rdfHtml;
    if (extension == QLatin1String("pdf"))
        return rdfPdf;
    return rdfRtf;
}

// Editor.

TNyvRichTextEdit::TNyvRichTextEdit(QWidget *AParent)
    : QTextEdit(AParent)
{ }

// The local file a name stands for (a file: URL, an absolute or a relative path), or empty.
QString TNyvRichTextEdit::LocalFileOf(const QUrl &AName) const
{
    if (AName.isLocalFile())
        return AName.toLocalFile();
    // A name without a scheme is taken as a path. Names with another scheme, such as http, fall
    // through to the empty result, which loadResource refuses.
    if (AName.scheme().isEmpty() && !AName.path().isEmpty())
        return AName.path();
    return QString();
}

QVariant TNyvRichTextEdit::loadResource(int AType, const QUrl &AName)
{
    if (AName.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
        return ResourceOf(AType, DataUrlPayload(AName));
    const QString path = LocalFileOf(AName);
    if (path.isEmpty() || FResourceFolder.isEmpty())
        return RefusedResource(AType);
    // Both sides are compared in canonical form, with symbolic links and ".." resolved, so a name
    // cannot lead out of the folder by either. A relative path starts at the folder; an absolute
    // one stays as it is.
    const QString folder = QFileInfo(FResourceFolder).canonicalFilePath();
    const QFileInfo file(QDir(folder).absoluteFilePath(path));
    const QString canonical = file.canonicalFilePath();
    // The added slash keeps neighbours out: with the folder "/res", "/res/a.png" passes and
    // "/res2/a.png" does not. An empty folder must be refused on its own, since the prefix would
    // shrink to "/" and match every absolute path.
    if (folder.isEmpty() || !file.isFile() || !canonical.startsWith(folder + QLatin1Char('/')))
        return RefusedResource(AType);
    // The path that passed the check is opened, not the name the document gave.
    QFile content(canonical);
    if (!content.open(QIODevice::ReadOnly))
        return RefusedResource(AType);
    return ResourceOf(AType, content.readAll());
}

// Widget.

TNyvRichEdit::TNyvRichEdit(QWidget *AParent)
    : QWidget(AParent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *dock = new QWidget(this);
    auto *dockLayout = new QVBoxLayout(dock);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    dockLayout->setSpacing(0);
    FEditToolBar = new QToolBar(QStringLiteral("Edit"), dock);
    FFormatToolBar = new QToolBar(QStringLiteral("Format"), dock);
    dockLayout->addWidget(FEditToolBar);
    dockLayout->addWidget(FFormatToolBar);
    FRichEditor = new TNyvRichTextEdit(this);
    layout->addWidget(dock);
    layout->addWidget(FRichEditor, 1);
    // The default chooser. The dialog deletes itself when closed, and colorSelected comes only
    // when the user accepts, so cancelling never calls ADone. SetColorChooser can replace it.
    FColorChooser = [this](const QColor &AInitial, std::function<void(const QColor &)> ADone) {
        auto *dialog = new QColorDialog(AInitial, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QColorDialog::colorSelected, this,
            [done = std::move(ADone)](const QColor &AColor) { done(AColor); });
        // open() returns at once, so the answer arrives later through the connection above.
        dialog->open();
    };
    // The order matters: the bars connect to the editor made above, and BindDocument calls the
    // Follow methods, which use the actions and boxes that both bars create.
    BuildEditToolBar();
    BuildFormatToolBar();
    BindDocument();
}

QAction *TNyvRichEdit::AddAction(QToolBar *ABar, const QString &AName, const QString &AText,
    const QString &AIcon, bool ACheckable)
{
    QAction *action = ABar->addAction(QIcon::fromTheme(AIcon), AText);
    // The object name is the key by which Action() finds the button again.
    action->setObjectName(AName);
    action->setCheckable(ACheckable);
    return action;
}

QAction *TNyvRichEdit::Action(const QString &AName) const
{
    // Searches all levels below the widget, as the actions belong to the tool bars. An unknown
    // name gives null, and the Follow methods use the result without a test, so their names must
    // match those given to AddAction.
    return findChild<QAction *>(AName);
}

void TNyvRichEdit::BuildEditToolBar()
{
    QTextEdit *editor = FRichEditor;
    QAction *cut = AddAction(FEditToolBar, "cut", tr("Cut"), "edit-cut");
    QAction *copy = AddAction(FEditToolBar, "copy", tr("Copy"), "edit-copy");
    QAction *paste = AddAction(FEditToolBar, "paste", tr("Paste"), "edit-paste");
    FEditToolBar->addSeparator();
    QAction *undo = AddAction(FEditToolBar, "undo", tr("Undo"), "edit-undo");
    QAction *redo = AddAction(FEditToolBar, "redo", tr("Redo"), "edit-redo");
    FEditToolBar->addSeparator();
    QAction *save = AddAction(FEditToolBar, "save", tr("Save"), "document-save");
    // A new editor has no selection and no history, and its signals report only later changes, so
    // these four start disabled by hand.
    cut->setEnabled(false);
    copy->setEnabled(false);
    undo->setEnabled(false);
    redo->setEnabled(false);
    connect(cut, &QAction::triggered, editor, &QTextEdit::cut);
    connect(copy, &QAction::triggered, editor, &QTextEdit::copy);
    connect(paste, &QAction::triggered, editor, &QTextEdit::paste);
    connect(undo, &QAction::triggered, editor, &QTextEdit::undo);
    connect(redo, &QAction::triggered, editor, &QTextEdit::redo);
    connect(save, &QAction::triggered, this, &TNyvRichEdit::SaveRequested);
    connect(editor, &QTextEdit::copyAvailable, cut, &QAction::setEnabled);
    connect(editor, &QTextEdit::copyAvailable, copy, &QAction::setEnabled);
    connect(editor, &QTextEdit::undoAvailable, undo, &QAction::setEnabled);
    connect(editor, &QTextEdit::redoAvailable, redo, &QAction::setEnabled);
}

void TNyvRichEdit::BuildFormatToolBar()
{
    QAction *bold = AddAction(FFormatToolBar, "bold", tr("Bold"), "format-text-bold", true);
    QAction *italic = AddAction(FFormatToolBar, "italic", tr("Italic"), "format-text-italic", true);
    QAction *underline
        = AddAction(FFormatToolBar, "underline", tr("Underline"), "format-text-underline", true);
    QAction *strike = AddAction(
        FFormatToolBar, "strikeOut", tr("Strike out"), "format-text-strikethrough", true);
    // The buttons listen to triggered, which setChecked() does not send. FollowCharFormat can
    // therefore set the check marks without changing the text again.
    connect(bold, &QAction::triggered, this, [this](bool AOn) {
        QTextCharFormat format;
        format.setFontWeight(AOn ? QFont::Bold : QFont::Normal);
        MergeFormat(format);
    });
    connect(italic, &QAction::triggered, this, [this](bool AOn) {
        QTextCharFormat format;
        format.setFontItalic(AOn);
        MergeFormat(format);
    });
    connect(underline, &QAction::triggered, this, [this](bool AOn) {
        QTextCharFormat format;
        format.setFontUnderline(AOn);
        MergeFormat(format);
    });
    connect(strike, &QAction::triggered, this, [this](bool AOn) {
        QTextCharFormat format;
        format.setFontStrikeOut(AOn);
        MergeFormat(format);
    });

    FFontBox = new QFontComboBox(FFormatToolBar);
    FFormatToolBar->addWidget(FFontBox);
    // textActivated comes only from a choice by the user, not when FollowCharFormat sets the box.
    connect(FFontBox, &QComboBox::textActivated, this, [this](const QString &AFamily) {
        QTextCharFormat format;
        format.setFontFamilies(QStringList {AFamily});
        MergeFormat(format);
    });
    FSizeBox = new QComboBox(FFormatToolBar);
    FSizeBox->setEditable(true);
    for (int size : QFontDatabase::standardSizes())
        FSizeBox->addItem(QString::number(size));
    FFormatToolBar->addWidget(FSizeBox);
    connect(FSizeBox, &QComboBox::textActivated, this, [this](const QString &AText) {
        bool ok = false;
        const qreal size = AText.toDouble(&ok);
        // The box is editable, so any text can arrive: "10.5" is applied, while "abc", "0" and
        // "-3" leave the text as it is.
        if (!ok || size <= 0)
            return;
        QTextCharFormat format;
        format.setFontPointSize(size);
        MergeFormat(format);
    });
    QAction *color = AddAction(FFormatToolBar, "color", tr("Colour"), "format-text-color");
    connect(color, &QAction::triggered, this, &TNyvRichEdit::ChooseColor);

    FFormatToolBar->addSeparator();
    // An action group is exclusive by default: checking one alignment unchecks the others, which
    // FollowBlock relies on.
    auto *alignment = new QActionGroup(this);
    const std::pair<const char *, Qt::Alignment> alignments[]
        = {{"alignLeft", Qt::AlignLeft}, {"alignCenter", Qt::AlignHCenter},
            {"alignRight", Qt::AlignRight}, {"alignJustify", Qt::AlignJustify}};
    // The texts and icons are matched to the alignments by index, so the three arrays must keep
    // the same order and the length the loop below uses.
    const char *alignTexts[] = {"Align left", "Centre", "Align right", "Justify"};
    const char *alignIcons[] = {"format-justify-left", "format-justify-center",
        "format-justify-right", "format-justify-fill"};
    for (int i = 0; i < 4; ++i) {
        QAction *action = AddAction(
            FFormatToolBar, alignments[i].first, tr(alignTexts[i]), alignIcons[i], true);
        alignment->addAction(action);
        connect(action, &QAction::triggered, this,
            [this, align = alignments[i].second] { SetAlignment(align); });
    }
    FFormatToolBar->addSeparator();
    QAction *bullets
        = AddAction(FFormatToolBar, "bulletList", tr("Bullets"), "format-list-unordered", true);
    QAction *numbers
        = AddAction(FFormatToolBar, "numberedList", tr("Numbering"), "format-list-ordered", true);
    // The new check state is ignored: ToggleList decides from the list at the cursor, and its
    // FollowBlock call then puts both list buttons right.
    connect(bullets, &QAction::triggered, this, [this] { ToggleList(QTextListFormat::ListDisc); });
    connect(
        numbers, &QAction::triggered, this, [this] { ToggleList(QTextListFormat::ListDecimal); });
}

// The signals belong to the editor and not to its document, so these connections outlive the
// document change in LoadFile and are made once. The two direct calls show the starting state, for
// which no signal comes.
void TNyvRichEdit::BindDocument()
{
    connect(
        FRichEditor, &QTextEdit::currentCharFormatChanged, this, &TNyvRichEdit::FollowCharFormat);
    connect(FRichEditor, &QTextEdit::cursorPositionChanged, this, &TNyvRichEdit::FollowBlock);
    FollowCharFormat(FRichEditor->currentCharFormat());
    FollowBlock();
}

void TNyvRichEdit::MergeFormat(const QTextCharFormat &AFormat)
{
    // This cursor is a copy: selecting the word on it does not change the selection the user sees.
    QTextCursor cursor = FRichEditor->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    cursor.mergeCharFormat(AFormat);
    // The editor's current format is changed as well, so that text typed next has it. Merging sets
    // only the properties in AFormat: making italic text bold keeps it italic.
    FRichEditor->mergeCurrentCharFormat(AFormat);
    FollowCharFormat(FRichEditor->currentCharFormat());
}

void TNyvRichEdit::SetAlignment(Qt::Alignment AAlignment)
{
    FRichEditor->setAlignment(AAlignment);
    FollowBlock();
}

// Three cases: a list that already has the style loses the cursor's paragraph, a list of another
// style is changed as a whole, and a paragraph outside a list starts a new one. The edit block
// makes each of them a single undo step.
void TNyvRichEdit::ToggleList(int AStyle)
{
    const auto style = static_cast<QTextListFormat::Style>(AStyle);
    QTextCursor cursor = FRichEditor->textCursor();
    cursor.beginEditBlock();
    if (QTextList *list = cursor.currentList()) {
        if (list->format().style() == style) {
            // Leaving the list passes its indent on to the paragraph, so the indent is set to 0
            // afterwards. The block format must be read after remove(), or writing it back would
            // carry the old list membership.
            list->remove(cursor.block());
            QTextBlockFormat format = cursor.blockFormat();
            format.setIndent(0);
            cursor.setBlockFormat(format);
        } else {
            // Starting from the list's own format keeps its indent and other settings.
            QTextListFormat format = list->format();
            format.setStyle(style);
            list->setFormat(format);
        }
    } else {
        QTextListFormat format;
        format.setStyle(style);
        format.setIndent(1);
        cursor.createList(format);
    }
    cursor.endEditBlock();
    FollowBlock();
}

void TNyvRichEdit::ChooseColor()
{
    if (!FColorChooser)
        return;
    // The answer may come much later, and MergeFormat looks at the cursor only then, so the colour
    // goes to what is selected at that moment.
    FColorChooser(FRichEditor->textColor(), [this](const QColor &AColor) {
        if (!AColor.isValid())
            return;
        QTextCharFormat format;
        format.setForeground(AColor);
        MergeFormat(format);
    });
}

void TNyvRichEdit::FollowCharFormat(const QTextCharFormat &AFormat)
{
    // Weights from DemiBold (600) up count as bold: 700 checks the button, 500 does not.
    Action("bold")->setChecked(AFormat.fontWeight() >= QFont::DemiBold);
    Action("italic")->setChecked(AFormat.fontItalic());
    Action("underline")->setChecked(AFormat.fontUnderline());
    Action("strikeOut")->setChecked(AFormat.fontStrikeOut());
    const QStringList families = AFormat.fontFamilies().toStringList();
    // The blocker silences the box until the method ends, so code listening to it does not take
    // this update for a choice by the user.
    const QSignalBlocker fontBlocker(FFontBox);
    FFontBox->setCurrentFont(QFont(
        families.isEmpty() ? FRichEditor->document()->defaultFont().family() : families.first()));
    // A format without a size of its own reports 0; the document's default then fills the box, for
    // example "9" for a 9 point default font.
    const qreal size = AFormat.fontPointSize() > 0
        ? AFormat.fontPointSize()
        : FRichEditor->document()->defaultFont().pointSizeF();
    const QSignalBlocker sizeBlocker(FSizeBox);
    FSizeBox->setCurrentText(QString::number(size));
}

void TNyvRichEdit::FollowBlock()
{
    // The mask removes the vertical bits. What matches none of the three tests, such as AlignLeft
    // or no horizontal bit at all, is shown as left.
    const Qt::Alignment align = FRichEditor->alignment() & Qt::AlignHorizontal_Mask;
    const char *name = (align & Qt::AlignHCenter)        ? "alignCenter"
        : (align & (Qt::AlignRight | Qt::AlignTrailing)) ? "alignRight"
        : (align & Qt::AlignJustify)                     ? "alignJustify"
                                                         : "alignLeft";
    Action(name)->setChecked(true);
    const QTextList *list = FRichEditor->textCursor().currentList();
    // Outside a list the undefined style leaves both list buttons unchecked.
    const QTextListFormat::Style style
        = list ? list->format().style() : QTextListFormat::ListStyleUndefined;
    Action("bulletList")
        ->setChecked(style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
            || style == QTextListFormat::ListSquare);
    // Any list that is not a bullet list counts as numbered, for example one with lower-case
    // letters. The bullet button must be set first because its state is read here.
    Action("numberedList")->setChecked(list && !Action("bulletList")->isChecked());
}

QStringList TNyvRichEdit::LoadFile(const QString &AFileName)
{
    const TRichDocumentFormat format = RichDocumentFormatOf(AFileName);
    // PDF is refused before the file is opened.
    if (format == rdfPdf)
        RaiseQorError("Cannot read %s: PDF documents are written only", {AFileName});
    const QByteArray data = ReadWholeFile(AFileName);
    // The document's parent is the editor, so its resources come through the editor's guard.
    auto *document = new QTextDocument(FRichEditor);
    // Text that names no font keeps the look it would have had in the previous document.
    document->setDefaultFont(FRichEditor->document()->defaultFont());
    QStringList warnings;
    try {
        if (format == rdfHtml) {
            // The trailing slash is needed because resolving a relative URL drops everything after
            // the last one: "a.png" against "/docs/" gives "/docs/a.png", against "/docs" only
            // "/a.png".
            document->setBaseUrl(QUrl::fromLocalFile(QFileInfo(AFileName).absolutePath() + "/"));
            // Building the text must not fill the undo history, so recording is off meanwhile.
            document->setUndoRedoEnabled(false);
            // The decoder takes the encoding from a byte order mark or the page's charset
            // declaration, and UTF-8 when there is neither.
            document->setHtml(QStringDecoder::decoderForHtml(data).decode(data));
            document->setUndoRedoEnabled(true);
            document->clearUndoRedoStacks();
            document->setModified(false);
        } else {
            warnings = ReadRtf(data, *document).Warnings;
        }
    } catch (const std::exception &AError) {
        // The new document is not shown yet, so deleting it leaves the editor as it was.
        delete document;
        RaiseQorError("Cannot read %s: %s", {AFileName, QString::fromUtf8(AError.what())});
    }
    // The editor frees a document it made itself; ours it leaves to us.
    const QPointer<QTextDocument> previous = FRichEditor->document();
    FRichEditor->setDocument(document);
    if (previous && previous->parent() == FRichEditor)
        delete previous.data();
    // The editor starts typing in its own font: take the format of the first character instead.
    const QTextBlock first = document->begin();
    // An empty first paragraph has no fragment to ask, so the format of the block itself is used.
    const QTextCharFormat firstFormat
        = first.begin().atEnd() ? first.charFormat() : first.begin().fragment().charFormat();
    FRichEditor->setCurrentCharFormat(firstFormat);
    // The buttons are set directly, so they are right even if the editor sends no change signal
    // for the new document.
    FollowCharFormat(firstFormat);
    FollowBlock();
    return warnings;
}

void TNyvRichEdit::SaveFile(const QString &AFileName) const
{
    const QTextDocument &document = *FRichEditor->document();
    QByteArray data;
    switch (RichDocumentFormatOf(AFileName)) {
    case rdfHtml:
        data = document.toHtml().toUtf8();
        break;
    case rdfPdf:
        data = PdfOf(document);
        break;
    case rdfRtf:
        data = WriteRtf(document);
        break;
    }
    // Only finished data gets here: an error raised while encoding leaves the file untouched.
    WriteFileAtomically(AFileName, data);
}
