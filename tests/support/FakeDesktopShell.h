// A desktop shell that records what it is asked to open and gives the
// answer it was made with: taken, refused, or no desktop shell at all.
#pragma once

#include <string>
#include <vector>

#include "sysint/DesktopShell.h"

class FakeDesktopShell : public DesktopShell {
public:
    struct Call {
        std::wstring file;
        std::wstring folder;
        int show;
    };
    explicit FakeDesktopShell(Answer answer) : answer_(answer) {}
    Answer Open(const std::wstring& file, const std::wstring& folder, int show) const override
    {
        calls.push_back({file, folder, show});
        return answer_;
    }
    mutable std::vector<Call> calls;

private:
    Answer answer_;
};
