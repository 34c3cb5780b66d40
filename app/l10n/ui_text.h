#pragma once
// The texts widgets show. Every user text is an English/Chinese pair written where it is shown;
// `tr2` picks the twin of the active text set. Header-only, so the plain C++ layers that use the
// text sets link no Qt.

#include <QString>

#include <string_view>

#include "app/l10n/app_localizations.h"
#include "app/l10n/user_text.h"

namespace quorvane {

// Our UTF-8 text as a QString.
inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The English or Chinese text, by the active text set.
inline QString tr2(std::string_view en, std::string_view zh) { return qs(AppLocalizations::active().text(en, zh)); }
inline QString tr2(const TextPair& pair) { return tr2(pair.en, pair.zh); }
inline QString tr2(const UserText& text) { return qs(text.in(AppLocalizations::active())); }

}  // namespace quorvane
