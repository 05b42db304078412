#pragma once
// The toolkit's tab bar: a QTabBar (so that the style set on it draws every
// label) with an add button beside the tabs and per-tab size limits.
//
// Tab titles come from whatever runs in a terminal, so they are plain text:
// an '&' in a title is shown as '&' and never becomes a keyboard shortcut.
// QTabBar would register a mnemonic shortcut for "t&wo" (Alt+W, stealing the
// key from the terminal); the bar hands QTabBar the title with every '&'
// doubled, Qt's own spelling of a literal ampersand, and gives the plain
// title back from tabText().

#include <QPointer>
#include <QSize>
#include <QTabBar>
#include <vector>

class QToolButton;

namespace Vexa::Widget {

class VTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit VTabBar(QWidget* parent = nullptr);
    ~VTabBar() override;

    // These hide QTabBar's functions of the same name: titles in and out of
    // the bar are plain text. Calls through a QTabBar pointer see the
    // ampersand-doubled form.
    int addTab(const QString& text);
    int insertTab(int index, const QString& text);
    void setTabText(int index, const QString& text);
    QString tabText(int index) const;
    // QTabBar emits currentChanged from inside removeTab; the tab's limits
    // are gone before that, so a handler sees the bar's new order.
    void removeTab(int index);

    // The button sits right after the last tab. When the bar's parent lays
    // the bar out in a row, the button goes into that row beside the bar
    // (with room after it), so tabs that no longer fit scroll with their
    // arrows at the bar's end and the button after the arrows. A bar without
    // such a parent keeps the button over its own right end, left of the
    // arrows when they show (then over the end of the last tab: use it with
    // non-expanding tabs).
    void setVisibleAddButton(bool visible);
    bool visibleAddButton() const;

    // Stored only: tabs are never dragged out of the bar.
    void setDragable(bool dragable);
    bool dragable() const;

    // Limits on one tab's size hint; they stay with the tab when it moves.
    // An invalid size (a negative side) removes that limit.
    void setTabMinimumSize(int index, const QSize& size);
    void setTabMaximumSize(int index, const QSize& size);
    QSize tabMinimumSize(int index) const;
    QSize tabMaximumSize(int index) const;

    // An empty bar is as high as it will be with tabs, so the window's
    // layout does not change when the first tab arrives.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void tabAddRequested();

protected:
    // The selected tab is filled with the highlight colour, so that a label
    // drawn in the highlighted-text colour reads well on it.
    void initStyleOption(QStyleOptionTab* option, int tabIndex) const override;
    QSize tabSizeHint(int index) const override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
    void tabLayoutChange() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct TabLimits {
        QSize minimum{-1, -1};
        QSize maximum{-1, -1};
    };

    // The limits of tab `index`, or null when there is no such entry.
    TabLimits* limits_at(int index);
    const TabLimits* limits_at(int index) const;
    void on_tab_moved(int from, int to);
    void relayout_tabs();
    void place_add_button();
    bool move_add_button_beside();
    int add_button_extent() const;
    int empty_bar_height() const;

    QPointer<QToolButton> add_button_;
    bool add_button_beside_ = false;  // in the parent's row, not over the bar
    bool add_button_visible_ = false;
    bool dragable_ = true;
    std::vector<TabLimits> limits_;  // one per tab, in tab order
};

// "a&b" -> "a&&b": the form QTabBar shows as "a&b" and takes no shortcut from.
QString escape_mnemonics(const QString& text);
QString unescape_mnemonics(const QString& text);

}  // namespace Vexa::Widget
