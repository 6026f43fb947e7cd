// What a screen reader on Windows is told about the strip: for the strip's window, its child windows and,
// with --all, every other visible window of its process (menus, message boxes, tips), the MSAA client object
// that AccessibleObjectFromWindow gives, and the elements under it that are no window of their own (a menu's
// items). One JSON object a line, in UTF-8; a value the object could not give is null, with the failing
// HRESULT under "failed".
//   accessible_names.exe [--all] [--press] [--wait SECONDS]
//     --press  also asks the capture button for its default action (accDoDefaultAction), and says how that
//              went in a last line {"pressed": ...}
// Ends with 1 when no strip came within the wait (30 s unless given).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <oleacc.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kStripClass[] = L"PraveloForm1";
constexpr wchar_t kStripTitle[] = L"Pravelo V2.0";

std::string toUtf8(const std::wstring &text) {
    std::string bytes(text.size() * 4, '\0');
    bytes.resize(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                                     static_cast<int>(bytes.size()), nullptr, nullptr));
    return bytes;
}

std::string quoted(const std::wstring &text) {
    std::string out = "\"";
    for (const char c : toUtf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "\"0x%08lx\"", value);
    return text;
}

// Fields of one JSON object, in the order they were added.
class Line {
public:
    void add(const char *key, const std::string &json) { m_fields.emplace_back(key, json); }
    void text(const char *key, const std::wstring &value) { add(key, quoted(value)); }
    void number(const char *key, long value) { add(key, std::to_string(value)); }
    // A getter's answer: its text, or null and the HRESULT under "failed".
    void answer(const char *key, HRESULT result, const std::string &json) {
        if (result == S_OK) {
            add(key, json);
        } else {
            add(key, "null");
            m_failed.emplace_back(key, hex(static_cast<unsigned long>(result)));
        }
    }
    void print() const {
        std::string out = "{";
        auto put = [&out](const std::pair<std::string, std::string> &field) {
            if (out.size() > 1)
                out += ",";
            out += "\"" + field.first + "\":" + field.second;
        };
        for (const auto &field : m_fields)
            put(field);
        if (!m_failed.empty()) {
            std::string failed = "{";
            for (const auto &field : m_failed)
                failed += (failed.size() > 1 ? ",\"" : "\"") + field.first + "\":" + field.second;
            put({"failed", failed + "}"});
        }
        std::printf("%s}\n", out.c_str());
        std::fflush(stdout);
    }

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
    std::vector<std::pair<std::string, std::string>> m_failed;
};

// A BSTR getter's answer; S_FALSE (no such property) counts as a failure, so that it shows.
HRESULT takeString(HRESULT result, BSTR value, std::string &json) {
    if (result == S_OK)
        json = value ? quoted(std::wstring(value, SysStringLen(value))) : "\"\"";
    SysFreeString(value);
    return result;
}

std::wstring roleText(DWORD role) {
    wchar_t text[128] = L"";
    GetRoleTextW(role, text, 128);
    return text;
}

std::string stateTexts(DWORD state) {
    std::string list = "[";
    for (DWORD bit = 1; bit != 0 && bit <= state; bit <<= 1) {
        if (!(state & bit))
            continue;
        wchar_t text[128] = L"";
        GetStateTextW(bit, text, 128);
        list += (list.size() > 1 ? "," : "") + quoted(text);
    }
    return list + "]";
}

// The accessible properties of `child` (CHILDID_SELF: the object itself) into `line`.
void describe(IAccessible *object, long child, Line &line) {
    VARIANT id;
    VariantInit(&id);
    id.vt = VT_I4;
    id.lVal = child;
    std::string json;
    BSTR text = nullptr;
    line.answer("name", takeString(object->get_accName(id, &text), text, json), json);
    VARIANT role;
    VariantInit(&role);
    HRESULT result = object->get_accRole(id, &role);
    if (result == S_OK && role.vt == VT_I4) {
        line.number("role", role.lVal);
        line.text("roleText", roleText(static_cast<DWORD>(role.lVal)));
    } else {
        line.answer("role", result == S_OK ? E_UNEXPECTED : result, "");
    }
    VariantClear(&role);
    text = nullptr;
    line.answer("description", takeString(object->get_accDescription(id, &text), text, json), json);
    VARIANT state;
    VariantInit(&state);
    result = object->get_accState(id, &state);
    if (result == S_OK && state.vt == VT_I4) {
        line.add("state", hex(static_cast<unsigned long>(state.lVal)));
        line.add("stateText", stateTexts(static_cast<DWORD>(state.lVal)));
    } else {
        line.answer("state", result == S_OK ? E_UNEXPECTED : result, "");
    }
    VariantClear(&state);
    text = nullptr;
    line.answer("defaultAction", takeString(object->get_accDefaultAction(id, &text), text, json), json);
    text = nullptr;
    line.answer("value", takeString(object->get_accValue(id, &text), text, json), json);
    text = nullptr;
    line.answer("keyboardShortcut", takeString(object->get_accKeyboardShortcut(id, &text), text, json), json);
    text = nullptr;
    line.answer("help", takeString(object->get_accHelp(id, &text), text, json), json);
}

std::wstring classOf(HWND window) {
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return name;
}

// Asked of the window itself: GetWindowTextW gives only the caption a window of another process was made
// with, not an edit field's text now.
std::wstring textOf(HWND window) {
    wchar_t text[1024] = L"";
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                             &length))
        return {};
    return std::wstring(text, std::min<size_t>(length, 1023));
}

std::string handle(HWND window) {
    return hex(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
}

// One line for the window's client object, and one for each element under it that is no window.
void describeWindow(HWND window) {
    Line line;
    line.add("window", handle(window));
    line.add("parent",
             handle(GetAncestor(window, GA_PARENT) == GetDesktopWindow() ? nullptr : GetParent(window)));
    line.text("class", classOf(window));
    line.text("windowText", textOf(window));
    line.number("controlId", GetDlgCtrlID(window));
    line.add("visible", IsWindowVisible(window) ? "true" : "false");
    IAccessible *object = nullptr;
    HRESULT result = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                reinterpret_cast<void **>(&object));
    if (result != S_OK || !object) {
        line.answer("object", result == S_OK ? E_NOINTERFACE : result, "");
        // Where that fails, what the window answers itself and what oleacc's standard proxy makes of it.
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT), SMTO_ABORTIFHUNG,
                            5000, &answer);
        line.add("getObject", hex(static_cast<unsigned long>(answer)));
        result = CreateStdAccessibleObject(window, OBJID_CLIENT, IID_IAccessible,
                                           reinterpret_cast<void **>(&object));
        line.answer("standardObject", result == S_OK && !object ? E_NOINTERFACE : result, "true");
        if (result != S_OK || !object) {
            line.print();
            return;
        }
    }
    describe(object, CHILDID_SELF, line);
    long children = 0;
    const HRESULT counted = object->get_accChildCount(&children);
    line.answer("childCount", counted, std::to_string(children));
    line.print();
    for (long child = 1; counted == S_OK && child <= children; ++child) {
        VARIANT id;
        VariantInit(&id);
        id.vt = VT_I4;
        id.lVal = child;
        IDispatch *own = nullptr;
        // An element with an object of its own is a window: it has its line already, or gets one.
        if (object->get_accChild(id, &own) == S_OK && own) {
            own->Release();
            continue;
        }
        Line element;
        element.add("window", handle(window));
        element.number("child", child);
        describe(object, child, element);
        element.print();
    }
    object->Release();
}

BOOL CALLBACK eachChild(HWND window, LPARAM found) {
    reinterpret_cast<std::vector<HWND> *>(found)->push_back(window);
    return TRUE;
}

struct ProcessWindows {
    DWORD process;
    HWND except;
    std::vector<HWND> windows;
};

BOOL CALLBACK eachTopLevel(HWND window, LPARAM context) {
    auto *search = reinterpret_cast<ProcessWindows *>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && window != search->except && IsWindowVisible(window))
        search->windows.push_back(window);
    return TRUE;
}

void describeWithChildren(HWND window) {
    describeWindow(window);
    std::vector<HWND> children;
    EnumChildWindows(window, eachChild, reinterpret_cast<LPARAM>(&children));
    for (const HWND child : children)
        describeWindow(child);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    bool all = false, press = false;
    double wait = 30;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--all") == 0) {
            all = true;
        } else if (std::wcscmp(argv[i], L"--press") == 0) {
            press = true;
        } else if (std::wcscmp(argv[i], L"--wait") == 0 && i + 1 < argc) {
            wait = std::wcstod(argv[++i], nullptr);
        } else {
            std::fprintf(stderr, "usage: accessible_names [--all] [--press] [--wait SECONDS]\n");
            return 2;
        }
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fprintf(stderr, "accessible_names: COM did not start\n");
        return 1;
    }
    HWND strip = nullptr;
    for (DWORD waited = 0; !(strip = FindWindowW(kStripClass, kStripTitle)) && waited < wait * 1000;
         waited += 50)
        Sleep(50);
    if (!strip) {
        std::fprintf(stderr, "accessible_names: no window \"Pravelo V2.0\" of class PraveloForm1\n");
        return 1;
    }
    describeWithChildren(strip);
    if (all) {
        ProcessWindows others{0, strip, {}};
        GetWindowThreadProcessId(strip, &others.process);
        EnumWindows(eachTopLevel, reinterpret_cast<LPARAM>(&others));
        for (const HWND window : others.windows)
            describeWithChildren(window);
    }
    if (press) {
        std::vector<HWND> children;
        EnumChildWindows(strip, eachChild, reinterpret_cast<LPARAM>(&children));
        HRESULT result = E_FAIL;
        for (const HWND child : children) {
            if (_wcsicmp(classOf(child).c_str(), L"Button") != 0)
                continue;
            IAccessible *button = nullptr;
            result = AccessibleObjectFromWindow(child, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                reinterpret_cast<void **>(&button));
            if (result == S_OK && button) {
                VARIANT self;
                VariantInit(&self);
                self.vt = VT_I4;
                self.lVal = CHILDID_SELF;
                result = button->accDoDefaultAction(self);
                button->Release();
            }
            break;
        }
        Line line;
        line.add("pressed", hex(static_cast<unsigned long>(result)));
        line.print();
    }
    CoUninitialize();
    return 0;
}
