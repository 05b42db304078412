#include "binding/tab_label_style.h"

#include "vexa/vfontsizemanager.h"
#include "vexa/vguiapplicationhelper.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionTab>

namespace vexabind {

VexaTabLabelStyle::VexaTabLabelStyle(QStyle* base) : QProxyStyle(base) {}

VexaTabLabelStyle::~VexaTabLabelStyle() = default;

void VexaTabLabelStyle::drawControl(ControlElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
    const auto* tab = element == CE_TabBarTabLabel
                          ? qstyleoption_cast<const QStyleOptionTab*>(option)
                          : nullptr;
    if (tab == nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    using Vexa::Gui::VGuiApplicationHelper;
    using Vexa::Gui::VPalette;
    using Vexa::Widget::VFontSizeManager;

    QFont font = QApplication::font();
    font.setPixelSize(VFontSizeManager::instance()->fontPixelSize(VFontSizeManager::TabLabel));
    font.setWeight(QFont::Medium);
    painter->setFont(font);

    // Looked up on every repaint, so a theme change shows on the next one.
    const bool selected = tab->state & State_Selected;
    const VPalette palette =
        VGuiApplicationHelper::standardPalette(VGuiApplicationHelper::instance()->themeType());
    painter->setPen(selected ? palette.brush(QPalette::Current, QPalette::HighlightedText).color()
                             : palette.brush(QPalette::Current, VPalette::TextTips).color());

    // The tab bar hands over titles with '&' doubled (a literal ampersand);
    // eliding and drawing both read the text that way, so what is measured
    // is what is drawn, and no letter is ever underlined as a shortcut.
    const QFontMetrics metrics(font);
    const QString elided = metrics.elidedText(tab->text, Qt::ElideRight,
                                              tab->rect.width() - tab_label_margin,
                                              Qt::TextShowMnemonic);
    painter->drawText(QRectF(tab->rect), Qt::AlignCenter | Qt::TextShowMnemonic, elided);
}

}  // namespace vexabind
