// The toolkit's texts in the program's language: Qt's own translations (message-box
// buttons, the Open dialog, ...) from the system's Qt translation files, and the
// window's own Qt texts (the window menu, the About box) from the translations
// compiled into the program.  Languages without a translation stay English.
//
// Thread safety: construct and destroy on the user-interface thread.
#pragma once

#include <QTranslator>

#include <cstdint>
#include <memory>
#include <vector>

namespace dialog {

// The locale name of a Windows language identifier ("ja_JP" for 1041); "" when
// unknown.
QString LocaleNameFor(uint32_t langId);

// Installs the translations for `langId` while it lives.
class Translations {
public:
    explicit Translations(uint32_t langId);
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

private:
    std::vector<std::unique_ptr<QTranslator>> m_installed;
};

}  // namespace dialog
