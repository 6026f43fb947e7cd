#pragma once

#include <array>
#include <string_view>

namespace pravelo {

// The name and version the About window shows above the help text, and the strip in its title bar.
inline constexpr std::string_view kVersionLine = "Pravelo V2.0";

// The About window's help text as designed, one entry a line (UTF-8); the window puts kVersionLine and an
// empty line above it. "　" (U+3000) ends line 8 and starts line 21 as designed.
inline constexpr std::array<std::string_view, 21> kHelpLines = {
    "♪Pravelo.exeを実行すると、デスクトップ画面の中央にソフトが表示されます。",
    "",
    "♪テキスト欄に任意の文字を書き込むことができます。",
    "初期値では『( )年( )組( )番 氏名( )』となってますが、好きな文字に書き換えできます。",
    "",
    "♪[画面印刷]ボタンを左クリックで、デスクトップ画面をフォーム付きでキャプチャーして",
    "印刷します。右クリックではフォーム無しでキャプチャーして印刷します。",
    "この時、設定した回転角で画像を回転させて印刷します(回転角の初期値は270度です)。\u3000",
    "また、テキスト欄の文字をQuorvast.iniに記録し、次回起動時にテキスト欄にその",
    "文字が表示されます。",
    "また、同時にバックアップとして印刷画像をその時刻の「西暦年月日-時分秒.jpg」として",
    "Pravelo起動ディレクトリにBACKUPフォルダが作成され，そこに画像保存します",
    "",
    "♪タイトルバーをドラッグして好きな位置にPraveloを移動できます。",
    "",
    "♪フォームの右クリクポップアップメニューから、回転角を0度、90度、180度、270度に",
    "切り替えることができます。",
    "また、印刷モード／ファイル保存モード／クリップボードコピーモードの切り替えもできます。",
    "",
    "♪ソフトの終了は、タスクバーに表示されているカメラマークのアイコンを右クリックして",
    "\u3000[ウインドウを閉じる」かまたは、右クリクポップアップメニューから[閉じる]してください。",
};

} // namespace pravelo
