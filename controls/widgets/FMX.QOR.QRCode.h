// The QR code widget: keeps the module matrix of its text (libqrencode: error correction M, the
// smallest version that holds the text, case kept, bytes of UTF-8 where the text needs them,
// no quiet zone) and paints it as a centred square on white. A text too long for any version
// gives an empty matrix and a warning. UI thread.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

enum TQRCellKind : int32_t { QR_Cell_White = 0, QR_Cell_Black = 1 };

class TQorQRCode : public QWidget
{
    Q_OBJECT

public:
    explicit TQorQRCode(QWidget *AParent = nullptr);

    int32_t Rows() const { return static_cast<int32_t>(FCells.size()); }
    int32_t Columns() const { return FCells.empty() ? 0 : static_cast<int32_t>(FCells[0].size()); }
    // EQorError "Row index is out of bounds: %d" / "Column index is out of bounds: %d".
    TQRCellKind Cells(int32_t ARow, int32_t ACol) const;
    float Margin() const { return FMargin; }
    // EQorError "Invalid margin size: %f. Margin must be between 0.0 and 0.5." outside 0..0.5.
    void SetMargin(float AValue);
    const QString &Text() const { return FText; }
    // A different text rebuilds the matrix and repaints; the same text changes nothing.
    void SetText(const QString &AValue);
    // How often the matrix was built.
    int32_t Generations() const { return FGenerations; }

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    float FMargin = 0;
    QString FText;
    std::vector<std::vector<TQRCellKind>> FCells;
    int32_t FGenerations = 0;

    void Regenerate();
};
