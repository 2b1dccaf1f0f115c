// Resource identifiers shared by the resource script and the code.
#pragma once

#define IDD_MIGRATE 102
#define IDI_MIGRATE 128

#define IDC_RELEASES 1000
#define IDC_TREE_PLACEHOLDER 1001
#define IDC_HELP_BUTTON 1002
#define IDC_HEADING 999
// Made at run time in the note's place while a migration runs.
#define IDC_PROGRESS 1003
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
