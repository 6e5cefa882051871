#pragma once
// The busy animation: a veil over the main window with a turning wheel and
// the text of the call in progress. Start paints it at once, before the
// synchronous call blocks the event loop; while the loop runs (a long
// answer under a dialog) the wheel turns.
#include <QString>
#include <QTimer>
#include <QWidget>

namespace gui {

class BusyOverlay : public QWidget {
    Q_OBJECT
public:
    explicit BusyOverlay(QWidget& window);

    void Start(const QString& text);
    void Stop();
    bool Showing() const { return isVisible(); }
    const QString& Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString text_;
    int step_ = 0;
    QTimer timer_;
};

}  // namespace gui
