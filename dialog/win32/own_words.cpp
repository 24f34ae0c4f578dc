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
    case OwnText::CloseWhileIdentifying:
        return {"The interface is being asked for its model and serial number; nothing on it has been changed. "
                "Wait until this has finished, then close the window.",
                "インターフェースに機種とシリアル番号を問い合わせています。インターフェースにはまだ何も変更を加えて"
                "いません。終わるまでお待ちください。その後でウィンドウを閉じられます。"};
    case OwnText::CloseBeforeErase:
        return {"The upgrade is running; nothing has been erased yet. The window can be closed once the run has "
                "ended.",
                "アップグレードを実行中です。まだ何も消去していません。実行が終わると、ウィンドウを閉じられます。"};
    case OwnText::CloseAfterErase:
        return {"The interface has been erased and is being programmed: stopping now would leave it without "
                "firmware or without its serial number %1. Wait until the upgrade has ended.",
                "インターフェースは消去され、書き込み中です。今止めると、ファームウェアまたはシリアル番号 %1 のない"
                "状態になります。アップグレードが終わるまでお待ちください。"};
    case OwnText::CloseAfterSuccess:
        return {"The upgrade has succeeded; the window closes by itself in a moment.",
                "アップグレードは成功しました。ウィンドウはまもなく自動的に閉じます。"};
    case OwnText::CloseQuestion:
        return {"The image %1 has been chosen and the interface has not been upgraded with it. Close the wizard?",
                "イメージ %1 が選択されていますが、インターフェースはまだこのイメージでアップグレードされていません。"
                "ウィザードを閉じますか?"};
    case OwnText::RunLogNotWritten:
        return {"This run could not be added to the run log: %1", "この実行を実行ログに記録できませんでした: %1"};
    case OwnText::CopyEntry: return {"Copy the Status List(&L)\tCtrl+C", "状態一覧をコピー(&L)\tCtrl+C"};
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
