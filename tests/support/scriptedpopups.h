// Popups answered by the test: every popup is recorded, confirmations get scripted answers.
#pragma once

#include "rt/rt.h"

#include <deque>
#include <string>
#include <vector>

struct ShownPopup {
    std::string kind;   // "message", "confirm", "file", "choose"
    std::string title;
    std::string text;
};

class ScriptedPopups : public PopupHandler {
public:
    ScriptedPopups() { SetPopupHandler(this); }
    ~ScriptedPopups() override { SetPopupHandler(nullptr); }
    void message(const std::string &title, const std::string &text) override;
    int confirm(const std::string &title, const std::string &text) override;
    int fileSelect(const std::string &dir, const std::string &defaultName, const std::string &filter,
                   const std::string &title, bool save, std::string &path) override;
    int choose(const std::string &title, const std::string &text, const std::vector<std::string> &answers) override;

    std::vector<ShownPopup> shown;
    std::deque<int> confirmAnswers;         // empty: answer 0
    std::deque<std::string> fileAnswers;    // none left or "": cancel; 1 for an existing file, 2 for a new one
    std::deque<int> choiceAnswers;          // the index of the answer; none left: -1 (closed unanswered)
    std::vector<std::string> fileFolders;   // the folder each file dialog started in
};
