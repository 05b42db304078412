#include "vexa/vmainwindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace Vexa::Widget {

VTitlebar::VTitlebar(QWidget* parent)
    : QWidget(parent), layout_(new QHBoxLayout(this)), icon_label_(new QLabel(this)) {
    setObjectName(QStringLiteral("VTitlebar"));
    layout_->setContentsMargins(4, 0, 4, 0);
    layout_->setSpacing(4);
    icon_label_->setObjectName(QStringLiteral("VTitlebarIcon"));
    icon_label_->hide();  // shown once there is an icon
    layout_->addWidget(icon_label_, 0, Qt::AlignVCenter);
    layout_->addStretch(1);
}

void VTitlebar::setCustomWidget(QWidget* widget, bool fixCenterPos) {
    if (widget == custom_)
        return;
    if (custom_ != nullptr) {
        layout_->removeWidget(custom_);
        delete custom_.data();
    }
    custom_ = widget;
    if (widget == nullptr)
        return;
    // The stretch after the icon is item 1; the custom widget takes its
    // place (filling) or sits between two stretches (centred).
    while (layout_->count() > 1) {
        QLayoutItem* item = layout_->takeAt(1);
        delete item;
    }
    if (fixCenterPos) {
        layout_->addStretch(1);
        layout_->addWidget(widget, 0, Qt::AlignVCenter);
        layout_->addStretch(1);
    } else {
        layout_->addWidget(widget, 1);
    }
    widget->setParent(this);
    widget->show();  // visible with the bar, as any child of a shown widget
}

QWidget* VTitlebar::customWidget() const {
    return custom_;
}

void VTitlebar::setIcon(const QIcon& icon) {
    icon_ = icon;
    refresh_icon_pixmap();
}

QIcon VTitlebar::icon() const {
    return icon_;
}

void VTitlebar::refresh_icon_pixmap() {
    const int extent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    if (icon_.isNull()) {
        icon_label_->clear();
        icon_label_->hide();
        return;
    }
    icon_label_->setPixmap(icon_.pixmap(extent, extent));
    icon_label_->show();
}

VMainWindow::VMainWindow(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), titlebar_(new VTitlebar) {
    setMenuWidget(titlebar_);  // the window now owns the bar
}

VTitlebar* VMainWindow::titlebar() const {
    return titlebar_;
}

}  // namespace Vexa::Widget
