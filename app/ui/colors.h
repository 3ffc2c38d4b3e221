// colors.h — the window's palette. Every screen piece draws from these colours; the few
// colours that only one piece uses are written where that piece draws.
#pragma once
#include <QColor>
#include <QRgb>

namespace kestrin {

// rgba builds a palette entry from the #RRGGBBAA notation (not premultiplied).
constexpr QRgb rgba(unsigned v) {
  return qRgba((v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// qcolor turns a palette entry into the QColor that painters and palettes take.
inline QColor qcolor(QRgb c) { return QColor::fromRgba(c); }

inline constexpr QRgb colorAdsBg = rgba(0x2B2F36FF);        // promotion bar, inside of tags
inline constexpr QRgb colorAdsMuted = rgba(0x8A9099FF);     // promotion headings
inline constexpr QRgb colorAdsText = rgba(0xC4C8CEFF);      // promotion text, tag outlines
inline constexpr QRgb colorAdsPill = rgba(0xC0392BFF);      // call-to-action pill
inline constexpr QRgb colorAdsTag = rgba(0xE9EAECFF);       // product tag captions
inline constexpr QRgb colorBg = rgba(0xF3F4F6FF);           // window background
inline constexpr QRgb colorBorder = rgba(0xE2E5EAFF);       // card border
inline constexpr QRgb colorHover = rgba(0xF7F8FAFF);        // hovered template field/option
inline constexpr QRgb colorBusy = rgba(0x8A6D00FF);         // status of kind "busy"
inline constexpr QRgb colorWarn = rgba(0x8A6D00FF);         // warnings that are not errors
inline constexpr QRgb colorCard = rgba(0xFFFFFFFF);         // cards, editors, dialogs
inline constexpr QRgb colorErr = rgba(0xB01E23FF);          // status of kind "err"
inline constexpr QRgb colorInputBorder = rgba(0xA0A8B4FF);  // editor boxes, page frames
inline constexpr QRgb colorOverlay = rgba(0x0000008E);      // dimming behind dialogs
inline constexpr QRgb colorOK = rgba(0x1A7F37FF);           // status of kind "ok"
inline constexpr QRgb colorPreviewBg = rgba(0xE8EAEDFF);    // preview area
inline constexpr QRgb colorPrimary = rgba(0xB01E23FF);      // brand red
inline constexpr QRgb colorPrimaryHover = rgba(0x971519FF); // hovered primary button
inline constexpr QRgb colorText = rgba(0x1F2329FF);         // main text
inline constexpr QRgb colorTextMuted = rgba(0x8A9099FF);    // hints, secondary lines
inline constexpr QRgb colorTextSub = rgba(0x3A4049FF);      // labels, plain status lines

}  // namespace kestrin
