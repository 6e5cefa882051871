/*
 * Draws a half-transparent veil over its parent window, with a white box that holds a spoked wheel
 * and the text of the call in progress. Start sizes the veil to the parent, shows it and paints it
 * before it returns; a timer turns the wheel while the event loop runs, and Stop hides everything.
 * An event filter on the parent keeps the veil at the parent's size.
 */
#include "gui/busyoverlay.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <cmath>

namespace gui {

namespace {
constexpr int kSpokes = 12;
}

BusyOverlay::BusyOverlay(QWidget& window) : QWidget(&window) {
    setObjectName(QStringLiteral("busyOverlay"));
    hide();
    window.installEventFilter(this);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

void BusyOverlay::Start(const QString& text) {
    text_ = text;
    setGeometry(parentWidget()->rect());
    raise();
    show();
    timer_.start();
    // The call that follows blocks the loop: paint now.
    repaint();
    // Clicks and keys stay queued here, so the operator cannot start another action from inside
    // Start.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void BusyOverlay::Stop() {
    timer_.stop();
    hide();
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
}

void BusyOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 70));

    const QFontMetrics metrics(font());
    const int boxWidth = std::max(260, metrics.horizontalAdvance(text_) + 110);
    const QRect box(rect().center().x() - boxWidth / 2, rect().center().y() - 40, boxWidth, 80);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.setBrush(QColor(0xFF, 0xFF, 0xFF));
    painter.drawRoundedRect(box, 6, 6);

    // The wheel: spokes fading behind the leading one.
    const QPointF centre(box.left() + 40, box.center().y());
    for (int i = 0; i < kSpokes; ++i) {
        const double angle = 2 * M_PI * i / kSpokes;
        // Steps since this spoke led the wheel; adding kSpokes keeps the remainder from going
        // negative. With step_ 0, spoke 11 has age 1 and alpha 239, and the oldest, age 11, has
        // alpha 72.
        const int age = (step_ - i + kSpokes) % kSpokes;
        QColor colour(0x1E, 0x5A, 0xA8);
        colour.setAlpha(255 - age * 200 / kSpokes);
        painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre + QPointF(8 * std::cos(angle), 8 * std::sin(angle)),
                         centre + QPointF(16 * std::cos(angle), 16 * std::sin(angle)));
    }
    painter.setPen(Qt::black);
    painter.drawText(box.adjusted(72, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

}  // namespace gui
