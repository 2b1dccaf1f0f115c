/* Two preprocessor names bound to plain integers, 7 and 1200. */
#define IDD_OTHER 7
#define IDC_NAME 1200
