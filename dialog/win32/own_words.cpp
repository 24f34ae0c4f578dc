#include "dialog/win32/own_words.h"

#include "platform/system/system.h"

namespace dialog::win {
inline namespace QUILLON_BUILD_NS {

namespace {

struct Words {
    const char* english;
    const char* japanese;  // UTF-8
};

Words WordsOf(WindowWord word) {
    constexpr bool ansi = flavour::kAnsiBuild;
    switch (word) {
    case WindowWord::MenuHelp: return {"Help(&H)...", "ヘルプ(&H)..."};
    case WindowWord::MenuAbout:
        return ansi ? Words{"&About AnsiUpgrade...", "AnsiUpgrade のバージョン情報(&A)..."}
                    : Words{"&About Upgrade...", "Upgrade のバージョン情報(&A)..."};
    case WindowWord::MenuRecovery: return {"Interface Recovery(&R)", "インターフェース復旧(&R)"};
    case WindowWord::MessageCaption: return {"Quillon Upgrade Wizard", "Quillon アップグレード ウィザード"};
    case WindowWord::AboutCaption:
        return ansi ? Words{"About AnsiUpgrade", "AnsiUpgrade のバージョン情報"}
                    : Words{"About Upgrade", "Upgrade のバージョン情報"};
    case WindowWord::AboutVersionLine:
        return ansi ? Words{"AnsiUpgrade Version 1.0", "AnsiUpgrade バージョン 1.0"}
                    : Words{"Upgrade Version 2.02", "Upgrade バージョン 2.02"};
    case WindowWord::AboutSecondLine:
        return {"Quillon interface firmware upgrades", "Quillon インターフェースのファームウェア アップグレード"};
    case WindowWord::Ok: return {"OK", "OK"};
    case WindowWord::Cancel: return {"Cancel", "キャンセル"};
    }
    return {"", ""};
}

Words WordsOf(OwnText text) {
    switch (text) {
    case OwnText::InterruptedRun:
        return {"The run of %1 on %2 left the interface erased; its serial number is %3. "
                "Interface Recovery (system menu) restores it.",
                "%1 の %2 での実行でインターフェースは消去されたままです。シリアル番号は %3 です。"
                "インターフェース復旧 (システム メニュー) で元に戻せます。"};
    case OwnText::InterruptedRunSerial:
        return {"\r\nSerial number %1 from the interrupted run of %2 on %3.",
                "\r\n%2 の %3 での中断された実行のシリアル番号 %1。"};
    case OwnText::PlaceholderQuestion:
        return {"No serial number was typed. Write the placeholder %1 to the interface? It then carries no "
                "number of its own. Choose No to type the number on its label.",
                "シリアル番号が入力されていません。仮の番号 %1 をインターフェースに書き込みますか? "
                "インターフェースは固有の番号を持たなくなります。ラベルの番号を入力するには [いいえ] "
                "を選んでください。"};
    }
    return {"", ""};
}

std::string Chosen(uint32_t langId, const Words& words) {
    if (!IsJapanese(langId)) return words.english;
    // The ANSI program's text is in the code page (932 on a Japanese system).
    if constexpr (flavour::kAnsiBuild) return platform::utf8ToAnsi(words.japanese);
    else return words.japanese;
}

}  // namespace

bool IsJapanese(uint32_t langId) {
    constexpr uint32_t kPrimaryLanguageMask = 0x3FF;
    constexpr uint32_t kJapanese = 0x11;
    return (langId & kPrimaryLanguageMask) == kJapanese;
}

std::string OwnWord(uint32_t langId, WindowWord word) { return Chosen(langId, WordsOf(word)); }

std::string OwnWord(uint32_t langId, OwnText text) { return Chosen(langId, WordsOf(text)); }

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog::win
