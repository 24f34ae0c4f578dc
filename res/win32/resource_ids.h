/* The numbers of the wizard's Windows resources: dialog templates, strings,
   the icon, the pictures and the control ids.  Read by the resource compiler as
   well as by C++, so it holds plain #defines only. */
#pragma once

/* Dialog templates. */
#define IDD_ABOUTBOX 100
#define IDD_UPGRADE_DIALOG 102           /* the compact window; the ANSI program's own */
#define IDD_INTERFACEUPGRADE_DIALOG 103  /* the large window of the Unicode program */
#define IDD_RECOVERY_SERIAL 104          /* Interface Recovery: the serial number to write */

/* String table: the system menu's entries. */
#define IDS_ABOUTBOX 101
#define IDS_HELP 102
#define IDS_RECOVERY 103

/* The application icon: 137 in the Unicode program, 128 in the ANSI program. */
#define IDR_MAINFRAME_UNICODE 137
#define IDR_MAINFRAME_ANSI 128
#ifdef QUILLON_ANSI_BUILD
#define IDR_MAINFRAME IDR_MAINFRAME_ANSI
#else
#define IDR_MAINFRAME IDR_MAINFRAME_UNICODE
#endif

/* The product pictures. */
#define IDB_PRODUCT_LARGE 133    /* 429 x 171, template 103 */
#define IDB_PRODUCT_COMPACT 136  /* 164 x 84, template 102 of the Unicode program */
#define IDB_PRODUCT_ANSI 139     /* 402 x 232, template 102 of the ANSI program */

/* Controls of the wizard window. */
#define IDC_FILE 1001
#define IDC_SERIAL 1003
#define IDC_STATUS 1006
#define IDC_UPGRADE 1008
#define IDC_KIND 1009
#define IDC_PROGRESS 1010
#define IDC_PORT_EDIT 1012
#define IDC_FILE_NAME 1015
#define IDC_PORT_LIST 1016
#define IDC_GROUP 1017
#define IDC_PORT_LABEL 1018
#define IDC_KIND_LABEL 1019
#define IDC_FILE_LABEL 1020
#define IDC_SERIAL_LABEL 1021
#define IDC_STATUS_LABEL 1022

/* Controls of the recovery serial-number question. */
#define IDC_RECOVERY_PROMPT 1101
#define IDC_RECOVERY_SERIAL 1102

/* Lines of the About box, which the window words in its language. */
#define IDC_ABOUT_VERSION 1201
#define IDC_ABOUT_LINE 1202

/* Commands the wizard appends to the system menu. */
#define IDM_ABOUTBOX 16
#define IDM_HELP 17
#define IDM_RECOVERY 18
