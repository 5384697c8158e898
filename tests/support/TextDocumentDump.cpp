/*
 * Turns a document into lines of text by walking its frame tree from the root. DumpFrame() meets
 * either a block or a child frame at each step, passes blocks to DumpBlock() and descends into
 * frames. DumpBlock() writes the paragraph properties and then each run, with RunFormat() naming
 * only what departs from the defaults. The default font family is handed down the whole way for
 * that comparison.
 */
#include "TextDocumentDump.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <cmath>

namespace {

QString ListStyleName(QTextListFormat::Style AStyle)
{
    switch (AStyle) {
    case QTextListFormat::ListDisc:
        return "disc";
    case QTextListFormat::ListCircle:
        return "circle";
    case QTextListFormat::ListSquare:
        return "square";
    case QTextListFormat::ListDecimal:
        return "decimal";
    case QTextListFormat::ListLowerAlpha:
        return "lower-alpha";
    case QTextListFormat::ListUpperAlpha:
        return "upper-alpha";
    case QTextListFormat::ListLowerRoman:
        return "lower-roman";
    case QTextListFormat::ListUpperRoman:
        return "upper-roman";
    // Styles without a name here all look the same in a dump.
    default:
        return "other";
    }
}

// Rounds to a tenth of a unit so that tiny conversion differences do not show: 11.96 becomes
// 119.6, then 120, and prints as "12".
QString Points(qreal AValue)
{
    return QString::number(std::round(AValue * 10) / 10);
}

// The parts come in a fixed order, so equal formats give equal text: bold at 14 points is
// "b,size=14". An empty result means a plain run.
QString RunFormat(const QTextCharFormat &AFormat, const QString &ADefaultFamily)
{
    QStringList parts;
    if (AFormat.fontWeight() >= QFont::DemiBold)
        parts << "b";
    if (AFormat.fontItalic())
        parts << "i";
    if (AFormat.fontUnderline())
        parts << "u";
    if (AFormat.fontStrikeOut())
        parts << "s";
    // 12 points counts as the default, so a run with that size dumps like one with no size set.
    if (AFormat.fontPointSize() > 0 && AFormat.fontPointSize() != 12)
        parts << "size=" + Points(AFormat.fontPointSize());
    const QStringList families = AFormat.fontFamilies().toStringList();
    if (!families.isEmpty() && families.first() != ADefaultFamily)
        parts << "font=" + families.first();
    if (AFormat.hasProperty(QTextFormat::ForegroundBrush)
        && AFormat.foreground().style() != Qt::NoBrush)
        parts << "color=" + AFormat.foreground().color().name();
    return parts.join(",");
}

QString DumpBlock(const QTextBlock &ABlock, const QString &ADefaultFamily)
{
    const QTextBlockFormat format = ABlock.blockFormat();
    QStringList props;
    // Vertical flags are masked off; left alignment, the usual case, adds nothing to the line.
    const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignHCenter)
        props << "center";
    else if (align & (Qt::AlignRight | Qt::AlignTrailing))
        props << "right";
    else if (align & Qt::AlignJustify)
        props << "justify";
    // For a list item the list's style and indent stand in for the margins, which are not printed:
    // a first-level bullet gives "list=disc/1".
    if (QTextList *list = ABlock.textList()) {
        props << "list=" + ListStyleName(list->format().style()) + "/"
                + QString::number(list->format().indent());
    } else {
        if (format.leftMargin() != 0)
            props << "left=" + Points(format.leftMargin());
        if (format.rightMargin() != 0)
            props << "right=" + Points(format.rightMargin());
        if (format.textIndent() != 0)
            props << "first=" + Points(format.textIndent());
    }
    QString line = "P[" + props.join(",") + "]";
    for (auto it = ABlock.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat charFormat = fragment.charFormat();
        if (charFormat.isImageFormat()) {
            const QTextImageFormat image = charFormat.toImageFormat();
            line += "{img " + Points(image.width()) + "x" + Points(image.height()) + "}";
            // The text of an image fragment is only a placeholder character, so it is skipped.
            continue;
        }
        const QString runFormat = RunFormat(charFormat, ADefaultFamily);
        QString text = fragment.text();
        // A line break or tab inside a paragraph is spelled out, which keeps one paragraph on one
        // line of the dump.
        text.replace(QChar::LineSeparator, "<br>").replace('\t', "<tab>");
        line += runFormat.isEmpty() ? text : "{" + runFormat + ":" + text + "}";
    }
    return line;
}

void DumpFrame(QTextFrame *AFrame, const QString &ADefaultFamily, QStringList &ALines)
{
    // The iterator stands on either a child frame or a block; currentFrame() is null for a block.
    for (auto it = AFrame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            auto *table = qobject_cast<QTextTable *>(child);
            if (!table) {
                // A frame that is not a table leaves no mark of its own: its paragraphs appear as
                // if they stood in the parent.
                DumpFrame(child, ADefaultFamily, ALines);
                continue;
            }
            ALines << QString("T %1x%2").arg(table->rows()).arg(table->columns());
            for (int row = 0; row < table->rows(); ++row) {
                for (int column = 0; column < table->columns(); ++column) {
                    // For merged cells cellAt() returns the same cell at every position it covers,
                    // so its text is repeated there.
                    const QTextTableCell cell = table->cellAt(row, column);
                    QStringList cellLines;
                    for (auto cellIt = cell.begin(); !cellIt.atEnd(); ++cellIt) {
                        if (!cellIt.currentFrame())
                            cellLines << DumpBlock(cellIt.currentBlock(), ADefaultFamily);
                    }
                    // Two paragraphs "a" and "b" in the second cell of the first row give " C0,1
                    // P[]a / P[]b".
                    ALines << QString(" C%1,%2 ").arg(row).arg(column) + cellLines.join(" / ");
                }
            }
            continue;
        }
        ALines << DumpBlock(it.currentBlock(), ADefaultFamily);
    }
}

} // namespace

QString DumpDocument(const QTextDocument &ADocument)
{
    QStringList lines;
    DumpFrame(ADocument.rootFrame(), ADocument.defaultFont().family(), lines);
    return lines.join("\n");
}
