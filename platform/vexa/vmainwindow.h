#pragma once
// The toolkit's main window: a QMainWindow whose menu-widget area holds a
// title bar with an icon and one custom widget (the program puts its tab bar
// there).

#include <QIcon>
#include <QMainWindow>
#include <QPointer>

class QHBoxLayout;
class QLabel;

namespace Vexa::Widget {

class VTitlebar : public QWidget {
    Q_OBJECT
public:
    explicit VTitlebar(QWidget* parent = nullptr);

    // Reparents widget into the bar, replacing (and deleting) an earlier
    // custom widget. fixCenterPos keeps the widget centred in the bar
    // instead of filling the space after the icon.
    void setCustomWidget(QWidget* widget, bool fixCenterPos = false);
    QWidget* customWidget() const;

    // Keeps a copy; the caller's icon may go away.
    void setIcon(const QIcon& icon);
    QIcon icon() const;

private:
    void refresh_icon_pixmap();

    QHBoxLayout* layout_;
    QLabel* icon_label_;
    QIcon icon_;
    QPointer<QWidget> custom_;
};

class VMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit VMainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // The same bar on every call; it belongs to the window.
    VTitlebar* titlebar() const;

private:
    VTitlebar* titlebar_;
};

}  // namespace Vexa::Widget
