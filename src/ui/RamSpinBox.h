#pragma once

#include <QSpinBox>

namespace orv::ui {

// A memory value in MB. Typing past the maximum keeps the digits on screen (the plain spin box
// drops the last keystroke, so "12000" would silently become "1200"); the value is brought down to
// the maximum when the text is taken, and typedAboveMaximum lets the dialog say why.
class RamSpinBox : public QSpinBox {
    Q_OBJECT

public:
    explicit RamSpinBox(QWidget* parent = nullptr);

signals:
    // The player typed a number larger than the maximum.
    void typedAboveMaximum();

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

private:
    // The typed number, or -1 when the text holds none.
    qint64 typedNumber(const QString& text) const;
};

} // namespace orv::ui
