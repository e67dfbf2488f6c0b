// Popups behind one interface: the panel answers with dialogs, the command
// line on standard error, tests with scripted replies.
#include "rt/rt.h"

#include <cstdio>

namespace {
class StderrPopups : public PopupHandler {
public:
    void message(const std::string &title, const std::string &text) override
    {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
    int confirm(const std::string &title, const std::string &text) override
    {
        std::fprintf(stderr, "%s: %s (answered no)\n", title.c_str(), text.c_str());
        return 0;
    }
    int fileSelect(const std::string &, const std::string &, const std::string &,
                   const std::string &, bool, std::string &) override
    {
        return 0;
    }
};

StderrPopups g_default;
PopupHandler *g_handler = &g_default;
} // namespace

void SetPopupHandler(PopupHandler *handler) { g_handler = handler ? handler : &g_default; }
PopupHandler *GetPopupHandler() { return g_handler; }

int MessagePopup(const std::string &title, const std::string &text)
{
    g_handler->message(title, text);
    return 0;
}

int ConfirmPopup(const std::string &title, const std::string &text) { return g_handler->confirm(title, text); }

int FileSelectPopup(const std::string &dir, const std::string &defaultName, const std::string &filter,
                    const std::string &title, bool save, std::string &path)
{
    return g_handler->fileSelect(dir, defaultName, filter, title, save, path);
}
