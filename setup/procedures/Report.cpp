/*
 * Shows a procedure's questions and messages as the setup's message boxes, owned by the window
 * given at construction.
 */
#include "setup/procedures/Report.h"

#include "setup/Log.h"

bool TMessageBoxReport::Ask(const std::wstring& text, const std::wstring& caption)
{
    // Any result other than IDNO counts as yes, in keeping with yes as the default answer.
    return SetupMessageBox(owner_, text, caption, MB_YESNO | MB_ICONQUESTION) != IDNO;
}

void TMessageBoxReport::Message(const std::wstring& text, const std::wstring& caption, BoxIcon icon)
{
    SetupMessageBox(owner_, text, caption, MB_OK | (icon == BoxIcon::Error ? MB_ICONSTOP : MB_ICONINFORMATION));
}
