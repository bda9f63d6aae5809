#include "support/TestMain.h"
#include "ui/Theme.h"
#include "ui/TwoToneProgressBar.h"

#include <QImage>

using orv::ui::TwoToneProgressBar;

namespace {

int lightness(QColor color) {
    return color.lightness();
}

// Counts pixels of the horizontal band [from, to) through the bar's middle that pass `test`.
template <typename Test>
int countInBand(const QImage& image, int from, int to, Test test) {
    int count = 0;
    const int middle = image.height() / 2;
    for (int y = middle - 4; y <= middle + 4; ++y)
        for (int x = std::max(from, 0); x < std::min(to, image.width()); ++x)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

} // namespace

class TwoToneProgressBarTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_parent;
    TwoToneProgressBar* m_bar = nullptr;

    QImage render(int value) {
        m_bar->setValue(value);
        return m_bar->grab().toImage();
    }

private slots:
    void init();
    void cleanup();
    void labelReadsOnChunkAndTrack_data();
    void labelReadsOnChunkAndTrack();
    void hiddenTextDrawsNoLabel();
};

void TwoToneProgressBarTest::init() {
    m_parent = std::make_unique<QWidget>();
    m_parent->setStyleSheet(orv::ui::globalStyleSheet());
    m_bar = new TwoToneProgressBar(m_parent.get());
    m_bar->setRange(0, 100);
    m_bar->setGeometry(10, 10, 300, 24);
    m_parent->resize(320, 44);
    m_parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
}

void TwoToneProgressBarTest::cleanup() {
    m_parent.reset();
}

void TwoToneProgressBarTest::labelReadsOnChunkAndTrack_data() {
    QTest::addColumn<int>("value");
    QTest::newRow("label on the track") << 0;
    QTest::newRow("label split") << 50;
    QTest::newRow("label on the chunk") << 100;
}

// The chunk is a light gradient and the track nearly black: the label must be dark where it
// lies on the chunk and light where it lies on the track.
void TwoToneProgressBarTest::labelReadsOnChunkAndTrack() {
    QFETCH(int, value);
    const QImage image = render(value);
    const int edge = image.width() * value / 100;
    const auto dark = [](QColor c) {
        return lightness(c) < 40;
    };
    const auto light = [](QColor c) {
        return lightness(c) > 150;
    };
    const auto chunkTone = [](QColor c) {
        return c.blue() > 200 && c.saturation() > 60;
    };

    const int labelLeft = image.width() / 2 - 20;
    const int labelRight = image.width() / 2 + 20;
    // Chunk side (shrunk by a few pixels off the edge): dark text pixels appear among the
    // gradient; the track side: light text on the dark track.
    const int chunkFrom = labelLeft, chunkTo = std::min(edge - 3, labelRight);
    const int trackFrom = std::max(edge + 3, labelLeft), trackTo = labelRight;
    if (chunkTo > chunkFrom) {
        QVERIFY(countInBand(image, chunkFrom, chunkTo, chunkTone) > 0);
        QVERIFY2(countInBand(image, chunkFrom, chunkTo, dark) > 5, "no dark text on the chunk");
    }
    if (trackTo > trackFrom)
        QVERIFY2(countInBand(image, trackFrom, trackTo, light) > 5, "no light text on the track");
}

void TwoToneProgressBarTest::hiddenTextDrawsNoLabel() {
    m_bar->setTextVisible(false);
    const QImage image = render(100);
    const auto dark = [](QColor c) {
        return lightness(c) < 40;
    };
    QCOMPARE(countInBand(image, 10, image.width() - 10, dark), 0);
}

ORV_TEST_MAIN(TwoToneProgressBarTest)
#include "tst_twotoneprogressbar.moc"
