#include "vexa/vtabbar.h"

#include <QBoxLayout>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionTab>
#include <QToolButton>
#include <algorithm>
#include <utility>

namespace Vexa::Widget {

QString escape_mnemonics(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

QString unescape_mnemonics(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return out;
}

VTabBar::VTabBar(QWidget* parent) : QTabBar(parent), add_button_(new QToolButton(this)) {
    add_button_->setObjectName(QStringLiteral("AddButton"));
    add_button_->setText(QStringLiteral("+"));
    add_button_->setAutoRaise(true);
    add_button_->setFocusPolicy(Qt::NoFocus);
    add_button_->setToolTip(tr("New tab"));
    add_button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    add_button_->hide();
    connect(add_button_, &QToolButton::clicked, this, &VTabBar::tabAddRequested);
    // Connected first, so the limits have followed a move before any other
    // receiver of tabMoved looks at the bar.
    connect(this, &QTabBar::tabMoved, this, &VTabBar::on_tab_moved);
    // The label is elided where it is drawn; QTabBar must hand over the
    // whole title.
    setElideMode(Qt::ElideNone);
}

VTabBar::~VTabBar() {
    // Beside the bar the button belongs to the bar's row; it goes with the bar.
    if (add_button_ && add_button_->parent() != this)
        delete add_button_.data();
}

int VTabBar::addTab(const QString& text) {
    return insertTab(-1, text);
}

int VTabBar::insertTab(int index, const QString& text) {
    // QTabBar lays the new tab out (asking tabSizeHint) before tabInserted
    // runs, so the limits entry is made first.
    const int at = (index < 0 || index > count()) ? count() : index;
    limits_.insert(limits_.begin() + at, TabLimits{});
    return QTabBar::insertTab(at, escape_mnemonics(text));
}

void VTabBar::setTabText(int index, const QString& text) {
    QTabBar::setTabText(index, escape_mnemonics(text));
}

QString VTabBar::tabText(int index) const {
    return unescape_mnemonics(QTabBar::tabText(index));
}

void VTabBar::removeTab(int index) {
    if (index >= 0 && index < count() && index < static_cast<int>(limits_.size()))
        limits_.erase(limits_.begin() + index);
    QTabBar::removeTab(index);
}

void VTabBar::setVisibleAddButton(bool visible) {
    add_button_visible_ = visible;
    if (add_button_)
        add_button_->setVisible(visible);
    place_add_button();
    updateGeometry();
}

bool VTabBar::visibleAddButton() const {
    return add_button_visible_;
}

void VTabBar::setDragable(bool dragable) {
    dragable_ = dragable;
}

bool VTabBar::dragable() const {
    return dragable_;
}

const VTabBar::TabLimits* VTabBar::limits_at(int index) const {
    if (index < 0 || index >= static_cast<int>(limits_.size()))
        return nullptr;
    return &limits_[static_cast<std::size_t>(index)];
}

VTabBar::TabLimits* VTabBar::limits_at(int index) {
    return const_cast<TabLimits*>(std::as_const(*this).limits_at(index));
}

void VTabBar::setTabMinimumSize(int index, const QSize& size) {
    TabLimits* l = limits_at(index);
    if (l == nullptr)
        return;
    l->minimum = size;
    relayout_tabs();
}

void VTabBar::setTabMaximumSize(int index, const QSize& size) {
    TabLimits* l = limits_at(index);
    if (l == nullptr)
        return;
    l->maximum = size;
    relayout_tabs();
}

QSize VTabBar::tabMinimumSize(int index) const {
    const TabLimits* l = limits_at(index);
    return l != nullptr ? l->minimum : QSize(-1, -1);
}

QSize VTabBar::tabMaximumSize(int index) const {
    const TabLimits* l = limits_at(index);
    return l != nullptr ? l->maximum : QSize(-1, -1);
}

void VTabBar::initStyleOption(QStyleOptionTab* option, int tabIndex) const {
    QTabBar::initStyleOption(option, tabIndex);
    if (option->state & QStyle::State_Selected) {
        const QColor highlight = option->palette.color(QPalette::Active, QPalette::Highlight);
        option->palette.setColor(QPalette::Window, highlight);
        option->palette.setColor(QPalette::Button, highlight);
    }
}

QSize VTabBar::tabSizeHint(int index) const {
    QSize hint = QTabBar::tabSizeHint(index);
    // Labels are centred across the whole tab: the close button's room on
    // the right is mirrored on the left so that a title that fits stays
    // clear of the button.
    if (tabsClosable())
        hint.rwidth() += style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, this);
    const TabLimits* l = limits_at(index);
    if (l == nullptr)
        return hint;
    // Each side separately; a negative limit means none.
    if (l->minimum.width() >= 0)
        hint.setWidth(std::max(hint.width(), l->minimum.width()));
    if (l->minimum.height() >= 0)
        hint.setHeight(std::max(hint.height(), l->minimum.height()));
    if (l->maximum.width() >= 0)
        hint.setWidth(std::min(hint.width(), l->maximum.width()));
    if (l->maximum.height() >= 0)
        hint.setHeight(std::min(hint.height(), l->maximum.height()));
    return hint;
}

void VTabBar::tabInserted(int index) {
    // A tab added through the QTabBar interface has no entry yet.
    if (static_cast<int>(limits_.size()) < count()) {
        const int at = std::clamp(index, 0, static_cast<int>(limits_.size()));
        limits_.insert(limits_.begin() + at, TabLimits{});
    }
    QTabBar::tabInserted(index);
    place_add_button();
}

void VTabBar::tabRemoved(int index) {
    // A tab removed through the QTabBar interface still has its entry.
    if (static_cast<int>(limits_.size()) > count() && index >= 0 &&
        index < static_cast<int>(limits_.size()))
        limits_.erase(limits_.begin() + index);
    QTabBar::tabRemoved(index);
    place_add_button();
}

void VTabBar::tabLayoutChange() {
    QTabBar::tabLayoutChange();
    place_add_button();
}

void VTabBar::resizeEvent(QResizeEvent* event) {
    QTabBar::resizeEvent(event);
    place_add_button();
}

void VTabBar::showEvent(QShowEvent* event) {
    QTabBar::showEvent(event);
    place_add_button();
}

void VTabBar::changeEvent(QEvent* event) {
    QTabBar::changeEvent(event);
    if (event->type() != QEvent::ParentChange || !add_button_)
        return;
    if (add_button_beside_ && add_button_->parentWidget() != parentWidget()) {
        // Taken out of its row (the row's layout drops the button with it).
        add_button_->setParent(this);
        add_button_->setVisible(add_button_visible_);
        add_button_beside_ = false;
        updateGeometry();
        place_add_button();
    }
    // Not from inside this event: the bar is not in its parent's layout
    // yet, and a layout must not change while it places its widgets.
    QMetaObject::invokeMethod(this, [this] { move_add_button_beside(); }, Qt::QueuedConnection);
}

void VTabBar::on_tab_moved(int from, int to) {
    const int n = static_cast<int>(limits_.size());
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        return;
    const TabLimits moved = limits_[static_cast<std::size_t>(from)];
    limits_.erase(limits_.begin() + from);
    limits_.insert(limits_.begin() + to, moved);
}

void VTabBar::relayout_tabs() {
    // A font change is the public way to make QTabBar forget its cached
    // tab sizes and lay the tabs out again.
    QEvent change(QEvent::FontChange);
    QTabBar::changeEvent(&change);
    updateGeometry();
    place_add_button();
}

bool VTabBar::move_add_button_beside() {
    QWidget* parent = parentWidget();
    if (add_button_beside_ || !add_button_ || parent == nullptr)
        return false;
    auto* row = qobject_cast<QBoxLayout*>(parent->layout());
    if (row == nullptr || (row->direction() != QBoxLayout::LeftToRight &&
                           row->direction() != QBoxLayout::RightToLeft))
        return false;
    const int at = row->indexOf(this);
    if (at < 0)
        return false;
    // The bar keeps the width of its tabs while they fit, the button follows
    // them and the stretch takes the rest; when they do not fit, the bar
    // shrinks and shows its arrows at its own end, before the button.
    row->insertWidget(at + 1, add_button_, 0, Qt::AlignVCenter);
    row->insertStretch(at + 2, 1);
    add_button_->setVisible(add_button_visible_);
    add_button_beside_ = true;
    updateGeometry();
    return true;
}

int VTabBar::add_button_extent() const {
    return add_button_visible_ && !add_button_beside_ && add_button_ ? add_button_->sizeHint().width()
                                                                      : 0;
}

int VTabBar::empty_bar_height() const {
    // What QTabBar makes of one tab with a line of text and, when tabs are
    // closable, their close button.
    QStyleOptionTab option;
    option.initFrom(this);
    option.shape = shape();
    option.documentMode = documentMode();
    option.text = QStringLiteral("M");
    if (tabsClosable()) {
        const QSize close(style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, this),
                          style()->pixelMetric(QStyle::PM_TabCloseIndicatorHeight, nullptr, this));
        const auto side = static_cast<QTabBar::ButtonPosition>(
            style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, this));
        (side == QTabBar::LeftSide ? option.leftButtonSize : option.rightButtonSize) = close;
    }
    const int hframe = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
    const int vframe = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this);
    const QSize buttons = option.leftButtonSize.expandedTo(option.rightButtonSize);
    const QFontMetrics fm = fontMetrics();
    const QSize contents(fm.horizontalAdvance(option.text) + hframe + buttons.width(),
                         std::max(buttons.height(), fm.height()) + vframe);
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, this).height();
}

QSize VTabBar::sizeHint() const {
    QSize s = QTabBar::sizeHint();
    if (count() == 0)
        s.setHeight(std::max(s.height(), empty_bar_height()));
    s.rwidth() += add_button_extent();
    if (add_button_extent() > 0)
        s.setHeight(std::max(s.height(), add_button_->sizeHint().height()));
    return s;
}

QSize VTabBar::minimumSizeHint() const {
    QSize s = QTabBar::minimumSizeHint();
    // Room for the scroll arrows is only needed when the tabs need more.
    s.setWidth(std::min(s.width(), QTabBar::sizeHint().width()));
    if (count() == 0)
        s.setHeight(std::max(s.height(), empty_bar_height()));
    s.rwidth() += add_button_extent();
    return s;
}

void VTabBar::place_add_button() {
    if (!add_button_visible_ || add_button_beside_ || !add_button_)
        return;
    const QSize b = add_button_->sizeHint();
    int x = count() > 0 ? tabRect(count() - 1).right() + 1 : 0;
    // With more tabs than room the button stays at the bar's right end, or
    // left of the scroll arrows when they show.
    int right_end = width();
    for (const char* name : {"ScrollLeftButton", "ScrollRightButton"})
        if (const auto* arrow = findChild<QToolButton*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
            arrow != nullptr && !arrow->isHidden())
            right_end = std::min(right_end, arrow->x());
    x = std::max(0, std::min(x, right_end - b.width()));
    const int h = std::min(b.height(), std::max(height(), 1));
    add_button_->setGeometry(x, std::max(0, (height() - h) / 2), b.width(), h);
    add_button_->raise();
}

}  // namespace Vexa::Widget
