// A window as it is on the screen, frame and caption included, saved as a
// PNG picture for people to look at. A run at a code page other than 1252
// (a Windows of another language) keeps its pictures apart, in a folder
// cp<code page> below the given one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tools/common/PngWriter.h"

namespace shot {

inline void SaveScreenshot(HWND hwnd, std::string folder, const char* fileName)
{
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return;
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof bi.bmiHeader, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    png::Image img(w, h);
    const std::uint8_t* src = static_cast<const std::uint8_t*>(bits);
    for (int i = 0; i < w * h; ++i) {
        img.rgba[size_t(i) * 4 + 0] = src[i * 4 + 2];
        img.rgba[size_t(i) * 4 + 1] = src[i * 4 + 1];
        img.rgba[size_t(i) * 4 + 2] = src[i * 4 + 0];
        img.rgba[size_t(i) * 4 + 3] = 255;
    }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    CreateDirectoryA(folder.c_str(), nullptr);
    if (GetACP() != 1252) {
        folder += "\\cp" + std::to_string(GetACP());
        CreateDirectoryA(folder.c_str(), nullptr);
    }
    const std::vector<std::uint8_t> bytes = png::Encode(img);
    std::ofstream f(folder + "\\" + fileName, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace shot
