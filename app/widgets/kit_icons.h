#pragma once

#include "theme/app_theme.h"

#include <QIcon>
#include <QString>

// The glyphs of the embedded icon font: every code point the app draws, named once.
// Names follow the icon's name in the font (error_outline is kErrorOutline); a screen
// that needs another glyph adds it here, never a code point of its own.
namespace KitIcons {
inline constexpr char16_t kAdd = 0xe145;
inline constexpr char16_t kArrowBack = 0xe5c4;
inline constexpr char16_t kArrowForward = 0xe5c8;
inline constexpr char16_t kAttachMoney = 0xe227;
inline constexpr char16_t kAccountTree = 0xe97a;
inline constexpr char16_t kAutorenew = 0xe863;
inline constexpr char16_t kBolt = 0xea0b;
inline constexpr char16_t kCalendarToday = 0xe935;
inline constexpr char16_t kCategory = 0xe574;
inline constexpr char16_t kChat = 0xe0b7;
inline constexpr char16_t kCheck = 0xe5ca;
inline constexpr char16_t kCheckCircle = 0xe86c;
inline constexpr char16_t kChevronLeft = 0xe5cb;
inline constexpr char16_t kChevronRight = 0xe5cc;
inline constexpr char16_t kClose = 0xe5cd;
inline constexpr char16_t kCloudUpload = 0xe2c3;
inline constexpr char16_t kContentCopy = 0xe14d;
inline constexpr char16_t kDarkMode = 0xe51c;
inline constexpr char16_t kDashboard = 0xe871;
inline constexpr char16_t kDateRange = 0xe916;
inline constexpr char16_t kDelete = 0xe872;
inline constexpr char16_t kDescription = 0xe873;
inline constexpr char16_t kDocumentScanner = 0xe5fa;
inline constexpr char16_t kDownload = 0xf090;
inline constexpr char16_t kDownloadDone = 0xf091;
inline constexpr char16_t kDriveFileMove = 0xe675;
inline constexpr char16_t kError = 0xe000;
inline constexpr char16_t kErrorOutline = 0xe001;
inline constexpr char16_t kExpandLess = 0xe5ce;
inline constexpr char16_t kExpandMore = 0xe5cf;
inline constexpr char16_t kFeedback = 0xe87f;
inline constexpr char16_t kFilterAltOff = 0xeb57;
inline constexpr char16_t kFolder = 0xe2c7;
inline constexpr char16_t kFolderOpen = 0xe2c8;
inline constexpr char16_t kForum = 0xe0bf;
inline constexpr char16_t kGridView = 0xe9b0;
inline constexpr char16_t kHealthAndSafety = 0xe1d5;
inline constexpr char16_t kHourglassEmpty = 0xe88b;
inline constexpr char16_t kInfo = 0xe88e;
inline constexpr char16_t kKeyboardArrowDown = 0xe313;
inline constexpr char16_t kKeyboardArrowUp = 0xe316;
inline constexpr char16_t kLayers = 0xe53b;
inline constexpr char16_t kLightMode = 0xe518;
inline constexpr char16_t kLocationOn = 0xe0c8;
inline constexpr char16_t kLock = 0xe897;
inline constexpr char16_t kMemory = 0xe322;
inline constexpr char16_t kOpenInNew = 0xe89e;
inline constexpr char16_t kPause = 0xe034;
inline constexpr char16_t kPauseCircle = 0xe1a2;
inline constexpr char16_t kPayments = 0xef63;
inline constexpr char16_t kPendingActions = 0xf1bb;
inline constexpr char16_t kPerson = 0xe7fd;
inline constexpr char16_t kPlace = 0xe55f;
inline constexpr char16_t kPlayArrow = 0xe037;
inline constexpr char16_t kPreview = 0xf1c5;
inline constexpr char16_t kPsychology = 0xea4a;
inline constexpr char16_t kQuestionAnswer = 0xe8af;
inline constexpr char16_t kRateReview = 0xe560;
inline constexpr char16_t kRefresh = 0xe5d5;
inline constexpr char16_t kRemoveCircleOutline = 0xe15d;
inline constexpr char16_t kReport = 0xe160;
inline constexpr char16_t kRule = 0xf1c2;
inline constexpr char16_t kSave = 0xe161;
inline constexpr char16_t kSchedule = 0xe8b5;
inline constexpr char16_t kSearch = 0xe8b6;
inline constexpr char16_t kSend = 0xe163;
inline constexpr char16_t kSettings = 0xe8b8;
inline constexpr char16_t kShare = 0xe80d;
inline constexpr char16_t kSparkle = 0xe65f; // auto_awesome
inline constexpr char16_t kSpeed = 0xe9e4;
inline constexpr char16_t kSwapHoriz = 0xe8d4;
inline constexpr char16_t kSync = 0xe627;
inline constexpr char16_t kTableChart = 0xe265;
inline constexpr char16_t kTerminal = 0xeb8e;
inline constexpr char16_t kTextFields = 0xe262;
inline constexpr char16_t kUndo = 0xe166;
inline constexpr char16_t kUploadFile = 0xe9fc;
inline constexpr char16_t kVerified = 0xe8e8;
inline constexpr char16_t kViewList = 0xe8ef;
inline constexpr char16_t kWarning = 0xe002;
inline constexpr char16_t kVisibility = 0xe8f4;
inline constexpr char16_t kZoomIn = 0xe8ff;
inline constexpr char16_t kZoomOut = 0xe900;

QString glyph(char16_t codePoint);
// The glyph as a button icon in `ink`, fainter when disabled. Made once per glyph, ink
// and size; it is painted in the active theme's colour, so it needs no refresh.
QIcon icon(char16_t codePoint, Ink ink, int pixelSize = 18);
// The theme switch's icon: the mode it switches to (light_mode while dark).
QIcon themeToggle(Ink ink, int pixelSize = 20);
// The theme switch's glyph now: light_mode while dark, dark_mode while light.
char16_t themeToggleGlyph();
} // namespace KitIcons
