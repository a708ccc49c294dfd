// The texts the main window shows, held as UTF-8 and decoded to UTF-16 just
// before they are shown (Utf8ToWide).
#pragma once

namespace texts {

inline constexpr char FolderCaption[] = u8"Thư mục ứng dụng:";            // Application folder:
inline constexpr char MakerLine[] = u8"Công ty Cổ phần Corvenna Việt nam"; // Corvenna Vietnam Joint Stock Company
inline constexpr char CloseButton[] = u8"Đóng";                           // Close
inline constexpr char ExecuteButton[] = u8"Thực hiện";                    // Carry out
inline constexpr char Install[] = u8"Cài đặt";                            // Install
inline constexpr char Upgrade[] = u8"Nâng cấp";                           // Upgrade
inline constexpr char Uninstall[] = u8"Tháo dỡ";                          // Uninstall

// The install procedure's message boxes, both captioned "Corvenna".
inline constexpr char InstallComplete[] = u8"Cài đặt hoàn tất !!!"; // Installation complete !!!
inline constexpr char CloseApplication[] =
    u8"Đóng ứng dụng Corvenna Accounting trước khi thực hiện nâng cấp."; // Close the application before upgrading.

// An entry of the setup's own archives does not decode or fails its check:
// the download is damaged or cut short, and nothing has been changed.
inline constexpr char DamagedDownload[] =
    u8"Tệp cài đặt bị hỏng hoặc chưa được tải về đầy đủ. Vui lòng tải lại."; // The setup file is damaged or incompletely downloaded. Please download it again.
// A file that cannot be replaced because a program other than the
// application holds it: the file (%s) and, where the system names it, the
// program (the second %s).
inline constexpr char FileHeldByProgram[] =
    u8"Tệp \"%s\" đang được chương trình \"%s\" sử dụng. Vui lòng đóng chương trình đó rồi thực hiện lại."; // The file "%s" is used by the program "%s". Please close that program and try again.
inline constexpr char FileHeld[] =
    u8"Tệp \"%s\" đang được một chương trình khác sử dụng. Vui lòng đóng chương trình đó rồi thực hiện lại."; // The file "%s" is used by another program. Please close that program and try again.

// The folder cannot be written in the ANSI code page, not even with the
// code page's combining marks; %s is the folder as typed.
inline constexpr char UnsupportedFolder[] =
    u8"Thư mục \"%s\" có ký tự không được hỗ trợ. Vui lòng chọn thư mục khác."; // The folder "%s" has unsupported characters. Please choose another folder.

} // namespace texts
