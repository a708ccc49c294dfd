// The setup's names and texts in one place: what Windows keeps or shows
// for the product (names other programs and earlier versions read, so they
// never change), and the texts the user reads, held as UTF-8 and decoded to
// UTF-16 just before they are shown (Utf8ToWide).
#pragma once

// ------------------------------------------------------------ the product

// The caption of the setup's own message boxes.
inline constexpr wchar_t kBoxCaption[] = L"Corvenna";
// What the list of installed applications shows.
inline constexpr wchar_t kProductName[] = L"Corvenna Ostrakine";
inline constexpr wchar_t kPublisher[] = L"Corvenna";

// The application registry key below HKEY_LOCAL_MACHINE and its value.
inline constexpr char kAppRegistryKey[] = "SoftWare\\Corvenna Corp\\ERP\\Ostrakine";
inline constexpr char kAppPathValue[] = "AppPath";
inline constexpr wchar_t kDefaultAppFolder[] = L"C:\\Corvenna";
// The application's entry in Windows' list of installed applications,
// below HKEY_LOCAL_MACHINE in the 32-bit view (KEY_WOW64_32KEY), as a
// 32-bit setup's is.
inline constexpr wchar_t kUninstallEntryKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvenna Ostrakine";

// The shortcut's name, on the desktop and in the maker's folder of the
// Programs menu.
inline constexpr char kLinkName[] = "Corvenna Ostrakine";
inline constexpr char kMakerFolder[] = "\\Corvenna";
// The same shortcut addressed from the Programs folder itself.
inline constexpr char kLinkNameUnderPrograms[] = "Corvenna\\Corvenna Ostrakine";

// The setup's copy that Windows' list of installed applications starts,
// elevated, to uninstall, and its folder below the programs folder.
inline constexpr char kSetupCopyName[] = "OstrakineSetup.exe";
inline constexpr wchar_t kSetupCopySubfolder[] = L"\\Corvenna\\Ostrakine Setup";
// The lock that lets one setup run at a time, for every user logged on.
inline constexpr wchar_t kSetupLockName[] = L"Global\\CorvennaOstrakineSetup";

// ------------------------------------------------------------ the texts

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

// The database server's services are stopped while the files of its tree
// are replaced, and started again after.
inline constexpr char StoppingServer[] = u8"Đang dừng máy chủ cơ sở dữ liệu…";               // Stopping the database server…
inline constexpr char RestartingServer[] = u8"Đang khởi động lại máy chủ cơ sở dữ liệu…";    // Starting the database server again…
// A service of the server did not stop in time: %s is its display name;
// nothing has changed.
inline constexpr char ServerNotStopped[] =
    u8"Không dừng được máy chủ cơ sở dữ liệu (%s). Chưa có tệp nào thay đổi; vui lòng thử lại sau."; // The database server (%s) could not be stopped. No file has changed; please try again later.

// The folder cannot be written in the ANSI code page, not even with the
// code page's combining marks; %s is the folder as typed.
inline constexpr char UnsupportedFolder[] =
    u8"Thư mục \"%s\" có ký tự không được hỗ trợ. Vui lòng chọn thư mục khác."; // The folder "%s" has unsupported characters. Please choose another folder.

// For administrators: what the command line takes (/?, or a line that is
// not understood), and why a run stops before it starts.
inline constexpr char Usage[] =
    u8"Cách dùng: Setup.exe [/S] [/UNINSTALL] [/LOG=<tệp>] [/D=<thư mục>]\n\n"
    u8"/S\tChạy không có cửa sổ và hộp thoại\n"
    u8"/UNINSTALL\tTháo dỡ\n"
    u8"/LOG=<tệp>\tGhi nhật ký từng bước vào tệp\n"
    u8"/D=<thư mục>\tThư mục ứng dụng (đặt cuối cùng, có thể có dấu cách)\n"
    u8"/?\tHiện hướng dẫn này\n\n"
    u8"Mã kết thúc: 0 thành công, 1603 lỗi (lý do trong nhật ký), "
    u8"1618 một chương trình cài đặt khác đang chạy, 87 dòng lệnh không đúng.";
inline constexpr char UnknownSwitch[] = u8"Tham số không đúng: %s"; // Wrong argument: %s
inline constexpr char AnotherSetupRunning[] =
    u8"Chương trình cài đặt đang chạy. Vui lòng đợi cho đến khi hoàn tất."; // A setup is running. Please wait until it finishes.
inline constexpr char LogCannotBeWritten[] = u8"Không thể ghi nhật ký %s: %s"; // The log %s cannot be written: %s

// The uninstall's message boxes.
inline constexpr wchar_t UninstallBlockedCaption[] = L"Corvenna Accounting";
inline constexpr char UninstallBlocked[] = u8"Đóng tất cả các ứng dụng trước khi tháo dỡ"; // Close all applications before uninstalling
inline constexpr char Uninstalled[] = u8"Đã tháo dỡ !!!";                                 // Uninstalled !!!

} // namespace texts
