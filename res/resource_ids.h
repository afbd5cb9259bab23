/* Resource ids and names shared by the resource script, the code, the tests and the
   scripts (which read the quoted names from here). */
#ifndef BRIMBLET_RESOURCE_IDS_H
#define BRIMBLET_RESOURCE_IDS_H

/* The names the system and the tests find the saver by. */
#define BRIMBLET_WINDOW_CLASS "WindowsScreenSaverClass"
#define BRIMBLET_FULL_SCREEN_TITLE "Screen Saver"
#define BRIMBLET_PREVIEW_TITLE "Preview"
#define BRIMBLET_INI_FILE "control.ini"
#define BRIMBLET_INI_SECTION "Screen Saver.Brimblet"
#define BRIMBLET_DIALOG_TITLE "Brimblet Configuration"
/* Who makes it, as the dialog's credit, the version resource and the installer name them. */
#define BRIMBLET_PUBLISHER "The Brimblet authors"
/* The window property by which a full-screen window says it is Brimblet's, and when its
   start began. */
#define BRIMBLET_START_PROPERTY "Brimblet full-screen start"

/* String table */
#define IDS_DESCRIPTION 1
#define IDS_SPEED_KEY 100
#define IDS_BEE_ACCELERATION_KEY 101
#define IDS_WASP_ACCELERATION_KEY 102
#define IDS_BEE_VELOCITY_KEY 103
#define IDS_WASP_VELOCITY_KEY 104
#define IDS_BEE_COUNT_KEY 105
#define IDS_CLS_KEY 106
#define IDS_INI_FILE 1001
#define IDS_MODULE_NAME 1002
#define IDS_SECTION 1007

/* The module's one icon, used by the window class and the configuration dialog. */
#define IDI_BRIMBLET 100

/* The configuration dialog and its controls. */
#define IDD_CONFIGURE 2003
#define IDC_DEFAULTS 1100
#define IDC_CLEAR_SCREEN 1101
#define IDC_SPEED 1102
#define IDC_WASP_VELOCITY 1103
#define IDC_WASP_ACCELERATION 1104
#define IDC_BEE_VELOCITY 1105
#define IDC_BEE_ACCELERATION 1106
#define IDC_BEE_COUNT 1107

#endif
