// The font parts and palette roles that code set on a widget itself (the server's font and
// colours on a control's view, a control's own fixed colours), remembered on the widget.
// A style change re-polishes every widget from the look it had when first polished (a control's
// view: when it was created), which drops what was set since; and the palette a style sheet set
// cannot be told from one code set. So after a style change exactly the remembered parts go back
// on top of what the new style gave, and every other part is the new style's. UI thread only.
#pragma once

#include <QFont>
#include <QPalette>

class QWidget;

// Sets the roles AColours resolves on AWidget (its other roles stay as they are) and remembers
// them together with those remembered before.
void SetOwnColours(QWidget &AWidget, const QPalette &AColours);
// The same for the font parts AFont resolves.
void SetOwnFont(QWidget &AWidget, const QFont &AFont);
// AWidget's own palette (font) becomes exactly AColours (AFont): what they leave unresolved
// comes from the style from now on.
void ReplaceOwnColours(QWidget &AWidget, const QPalette &AColours);
void ReplaceOwnFont(QWidget &AWidget, const QFont &AFont);

// What was remembered on AWidget; nothing resolved when nothing was.
QPalette OwnColours(const QWidget &AWidget);
QFont OwnFont(const QWidget &AWidget);

// Run after a new style sheet is applied: puts every widget's remembered parts on top of the
// new style's look.
void ReapplyOwnLooks();
