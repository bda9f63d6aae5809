#pragma once

#include <QColor>
#include <QProgressBar>

namespace orv::ui {

// A progress bar whose percentage stays readable over the theme's light chunk as well as over
// the dark track: a style sheet gives the label one colour only, so the part of the label over
// the filled chunk is drawn again in a dark colour.
class TwoToneProgressBar : public QProgressBar {
    Q_OBJECT

public:
    explicit TwoToneProgressBar(QWidget* parent = nullptr);
    ~TwoToneProgressBar() override;

    void setTextOnChunkColor(const QColor& color) { m_textOnChunk = color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_textOnChunk{0x00, 0x01, 0x0E};
};

} // namespace orv::ui
