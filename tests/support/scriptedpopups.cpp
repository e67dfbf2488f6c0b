/*
 * Stands in for the application's popups: each call appends its kind, title and text to shown, and
 * each call that returns an answer takes it from the front of its own deque, so answers are used
 * in the order the test queued them.
 */
#include "scriptedpopups.h"

#include <sys/stat.h>

void ScriptedPopups::message(const std::string &title, const std::string &text)
{
    shown.push_back({"message", title, text});
}

int ScriptedPopups::confirm(const std::string &title, const std::string &text)
{
    shown.push_back({"confirm", title, text});
    // No scripted answer left counts as 0, the same as a No.
    if (confirmAnswers.empty())
        return 0;
    int a = confirmAnswers.front();
    confirmAnswers.pop_front();
    return a;
}

int ScriptedPopups::choose(const std::string &title, const std::string &text, const std::vector<std::string> &)
{
    shown.push_back({"choose", title, text});
    if (choiceAnswers.empty())
        return -1;
    const int a = choiceAnswers.front();
    choiceAnswers.pop_front();
    return a;
}

int ScriptedPopups::fileSelect(const std::string &dir, const std::string &, const std::string &,
                               const std::string &title, bool, std::string &path)
{
    shown.push_back({"file", title, ""});
    fileFolders.push_back(dir);
    if (fileAnswers.empty())
        return 0;
    path = fileAnswers.front();
    fileAnswers.pop_front();
    if (path.empty())
        return 0;   // an empty answer cancels
    // stat only checks whether the path exists now, so a missing file gives 2.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? 1 : 2;   // as the dialog tells an existing file from a new one
}
