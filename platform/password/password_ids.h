/* Resource ids of the password stand-in, shared by its resource script and its code. */
#ifndef BRIMBLET_PASSWORD_IDS_H
#define BRIMBLET_PASSWORD_IDS_H

#define IDI_LOCK 1

#define IDS_APPLET_NAME 1
#define IDS_APPLET_INFO 2
#define IDS_INTRO_NO_PASSWORD 3
#define IDS_INTRO_CHANGE 4
#define IDS_OLD_REFUSED 5
#define IDS_MISMATCH 6
#define IDS_NOT_SAVED 7
#define IDS_CHANGED 8
#define IDS_REMOVED 9

/* The prompt of the verifier. */
#define IDD_VERIFY 100
#define IDC_PASSWORD 101

/* The applet's dialog that sets or changes the password. */
#define IDD_CHANGE 200
#define IDC_INTRO 201
#define IDC_OLD_LABEL 202
#define IDC_OLD 203
#define IDC_NEW 204
#define IDC_CONFIRM 205
#define IDC_STATUS 206

#endif
