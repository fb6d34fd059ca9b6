// The platform layer on Windows: the C runtime's wide-character environment,
// file and folder calls (UTF-8 converted at this border), the system menu's About entry through a subclassed
// window procedure, a Yes/No message box and the shell's "open" verb for web pages.
#ifdef _WIN32
#include "host/platform.h"

#include "host/host.h"

#include <windows.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <direct.h>
#include <shellapi.h>
#include <string>
#include <sys/stat.h>

namespace {

// Windows uses the low four bits of a WM_SYSCOMMAND wparam itself, so the id must be a multiple of
// 16, and it must stay below 0xF000, where the system's own commands begin.
constexpr UINT_PTR ABOUT_COMMAND_ID = 16;

// Written by plat_add_about_menu and read by host_wndproc for each message it passes on. It holds
// one procedure, that of the single window subclassed.
WNDPROC prev_wndproc = nullptr;

HWND native_window(SDL_Window *window) {
    if (!window) return nullptr;
    SDL_SysWMinfo info;
    // SDL checks the version in info before filling it, so this must come before
    // SDL_GetWindowWMInfo.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return nullptr;
    return info.info.win.window;
}

std::wstring widen(const char *utf8) {
    // With length -1 the count includes the terminator: "abc" gives n = 4. The second call fills
    // all 4 units and the resize to n - 1 drops the terminator from the string's length. A failed
    // conversion gives an empty string.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    out.resize(size_t(n - 1));
    return out;
}

std::string narrow(const wchar_t *wide) {
    // The same two-pass scheme as widen, in the other direction; n counts UTF-8 bytes including
    // the terminator.
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    out.resize(size_t(n - 1));
    return out;
}

} // namespace

// The subclass procedure: our About command opens the box, everything else
// goes to the procedure SDL installed.
LRESULT CALLBACK host_wndproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The mask removes the bits Windows may set: 0x0010 to 0x001F all compare equal to 16.
    // Returning 0 without forwarding marks the command as handled.
    if (msg == WM_SYSCOMMAND && (wparam & 0xFFF0) == ABOUT_COMMAND_ID) {
        host_about_box(host_window());
        return 0;
    }
    return CallWindowProcW(prev_wndproc, hwnd, msg, wparam, lparam);
}

int plat_setenv(const char *name, const char *value) {
    // The C runtime removes a variable given an empty value, so plat_getenv then returns -1 for
    // it; the POSIX setenv keeps it as set but empty.
    return _wputenv_s(widen(name).c_str(), widen(value).c_str()) == 0 ? 0 : -1;
}

int plat_getenv(const char *name, char *out, size_t size) {
    if (size > 0) out[0] = '\0';
    const wchar_t *value = _wgetenv(widen(name).c_str());
    if (!value) return -1;
    const std::string text = narrow(value);
    if (size > 0) std::snprintf(out, size, "%s", text.c_str());
    // Counted in UTF-8 bytes after the conversion, not in wide characters, so it can be compared
    // with size.
    return int(text.size());
}

int plat_mkdir(const char *path) {
    if (_wmkdir(widen(path).c_str()) == 0) return 0;
    if (errno != EEXIST) return -1;
    if (plat_is_dir(path)) return 0;
    // Set last, because the _wstat64 in plat_is_dir may have changed errno.
    errno = ENOTDIR;
    return -1;
}

std::FILE *plat_fopen(const char *path, const char *mode) {
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

bool plat_is_dir(const char *path) {
    struct _stat64 st;
    return _wstat64(widen(path).c_str(), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
}

char *plat_strerror(int err, char *buf, size_t size) {
    if (size == 0) return buf;
    if (strerror_s(buf, size, err) != 0) std::snprintf(buf, size, "Unknown error");
    return buf;
}

int plat_add_about_menu(SDL_Window *window) {
    HWND hwnd = native_window(window);
    if (!hwnd) return -1;
    // FALSE asks for the window's own copy of the system menu, which may be modified; TRUE would
    // reset it to the default.
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    if (!menu) return -1;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, ABOUT_COMMAND_ID, L"About Morvo Vask\u2026");
    // The call returns the procedure it replaces. host_wndproc needs it to forward messages, or
    // SDL would no longer see the window's input.
    prev_wndproc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&host_wndproc)));
    return 0;
}

int plat_yes_no_box(SDL_Window *parent, const char *caption, const char *body) {
    std::wstring wcaption = widen(caption), wbody = widen(body);
    int r = MessageBoxW(native_window(parent), wbody.c_str(), wcaption.c_str(),
                        MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2);
    // A failed MessageBoxW returns 0, which is not IDYES and so counts as No.
    return r == IDYES ? 1 : 0;
}

int plat_open_url(const char *url) {
    std::wstring wurl = widen(url);
    HINSTANCE r = ShellExecuteW(nullptr, L"open", wurl.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success as a value above 32; the HINSTANCE is only a number here, not
    // a handle to release.
    return reinterpret_cast<INT_PTR>(r) > 32 ? 0 : -1;
}

char *plat_window_title(SDL_Window *window, char *out, size_t size) {
    if (size == 0) return out;
    out[0] = '\0';
    HWND hwnd = native_window(window);
    if (!hwnd) return out;
    wchar_t title[65];
    // Room for 64 UTF-16 units and the terminator; a longer title is cut. n leaves the terminator
    // out.
    int n = GetWindowTextW(hwnd, title, 65);
    if (n <= 0) return out;
    int len = WideCharToMultiByte(CP_UTF8, 0, title, n, out, int(size - 1), nullptr, nullptr);
    out[len > 0 ? len : 0] = '\0';
    return out;
}
#endif
