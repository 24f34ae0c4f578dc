<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>AboutBox</name>
    <message>
        <source>About AnsiUpgrade</source>
        <translation>AnsiUpgrade のバージョン情報</translation>
    </message>
    <message>
        <source>About Upgrade</source>
        <translation>Upgrade のバージョン情報</translation>
    </message>
    <message>
        <source>AnsiUpgrade Version 1.0</source>
        <translation>AnsiUpgrade バージョン 1.0</translation>
    </message>
    <message>
        <source>Upgrade Version 2.02</source>
        <translation>Upgrade バージョン 2.02</translation>
    </message>
    <message>
        <source>Quillon interface firmware upgrades</source>
        <translation>Quillon インターフェースのファームウェア アップグレード</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>Quillon Upgrade Wizard</source>
        <translation>Quillon アップグレード ウィザード</translation>
    </message>
</context>
<context>
    <name>OpenDialog</name>
    <message>
        <source>%1
The folder does not exist. Check the path and try again.</source>
        <translation>%1
フォルダーが存在しません。パスを確認して、もう一度お試しください。</translation>
    </message>
</context>
<context>
    <name>WindowMenu</name>
    <message>
        <source>&amp;About AnsiUpgrade...</source>
        <translation>AnsiUpgrade のバージョン情報(&amp;A)...</translation>
    </message>
    <message>
        <source>&amp;About Upgrade...</source>
        <translation>Upgrade のバージョン情報(&amp;A)...</translation>
    </message>
    <message>
        <source>Help(&amp;H)...</source>
        <translation>ヘルプ(&amp;H)...</translation>
    </message>
    <message>
        <source>Interface Recovery(&amp;R)</source>
        <translation>インターフェース復旧(&amp;R)</translation>
    </message>
    <message>
        <source>Right-click the window or press Shift+F10 (or Alt+Space) for the window menu: About, Interface Recovery.</source>
        <translation>ウィンドウを右クリックするか Shift+F10 (または Alt+Space) を押すと、ウィンドウ メニュー (バージョン情報、インターフェース復旧) が開きます。</translation>
    </message>
    <message>
        <source>&amp;Close	Alt+F4</source>
        <translation>閉じる(&amp;C)	Alt+F4</translation>
    </message>
</context>
<context>
    <name>Wizard</name>
    <message>
        <source>The interface is being asked for its model and serial number; nothing on it has been changed. Wait until this has finished, then close the window.</source>
        <translation>インターフェースに機種とシリアル番号を問い合わせています。インターフェースにはまだ何も変更を加えていません。終わるまでお待ちください。その後でウィンドウを閉じられます。</translation>
    </message>
    <message>
        <source>The upgrade is running; nothing has been erased yet. The window can be closed once the run has ended.</source>
        <translation>アップグレードを実行中です。まだ何も消去していません。実行が終わると、ウィンドウを閉じられます。</translation>
    </message>
    <message>
        <source>The interface has been erased and is being programmed: stopping now would leave it without firmware or without its serial number %1. Wait until the upgrade has ended.</source>
        <translation>インターフェースは消去され、書き込み中です。今止めると、ファームウェアまたはシリアル番号 %1 のない状態になります。アップグレードが終わるまでお待ちください。</translation>
    </message>
    <message>
        <source>The upgrade has succeeded; the window closes by itself in a moment.</source>
        <translation>アップグレードは成功しました。ウィンドウはまもなく自動的に閉じます。</translation>
    </message>
    <message>
        <source>The image %1 has been chosen and the interface has not been upgraded with it. Close the wizard?</source>
        <translation>イメージ %1 が選択されていますが、インターフェースはまだこのイメージでアップグレードされていません。ウィザードを閉じますか?</translation>
    </message>
    <message>
        <source>This run could not be added to the run log: %1</source>
        <translation>この実行を実行ログに記録できませんでした: %1</translation>
    </message>
    <message>
        <source>Copy the Status List(&amp;L)</source>
        <translation>状態一覧をコピー(&amp;L)</translation>
    </message>
</context>
<context>
    <name>Journal</name>
    <message>
        <source>The run of %1 on %2 left the interface erased; its serial number is %3. Interface Recovery (window menu) restores it.</source>
        <translation>%1 の %2 での実行でインターフェースは消去されたままです。シリアル番号は %3 です。インターフェース復旧 (ウィンドウ メニュー) で元に戻せます。</translation>
    </message>
    <message>
        <source>Serial number %1 from the interrupted run of %2 on %3.</source>
        <translation>%2 の %3 での中断された実行のシリアル番号 %1。</translation>
    </message>
</context>
<context>
    <name>Recovery</name>
    <message>
        <source>No serial number was typed. Write the placeholder %1 to the interface? It then carries no number of its own. Choose No to type the number on its label.</source>
        <translation>シリアル番号が入力されていません。仮の番号 %1 をインターフェースに書き込みますか? インターフェースは固有の番号を持たなくなります。ラベルの番号を入力するには [いいえ] を選んでください。</translation>
    </message>
</context>
</TS>
