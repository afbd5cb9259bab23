; Brimblet's Windows installer, Brimblet-<version>-setup.exe. scripts/package builds it with
; makensis and gives it what it packs:
;   -DVERSION=1.2.3  -DPUBLISHER=... (res/resource_ids.h's)  -DX86_MODULE=...  -DX64_MODULE=...
;   -DLICENSE_FILE=...  -DINSTALL_TEXT=...  -DICON_FILE=... (the modules' own icon)
;   -DWIZARD_BITMAP=... (the Finish page's bee)  -DOUTFILE=...
;
; It installs for every user, so it runs as an administrator. The modules go where the
; Screen Saver Settings look for savers: on 64-bit Windows the x64 module into System32
; (with the file-system redirection of this 32-bit program turned off for that copy) and
; the x86 one into SysWOW64; on 32-bit Windows the x86 module into the system folder. The
; uninstaller, the licence and INSTALL.txt go into $PROGRAMFILES\Brimblet, and the entry of
; Apps (Programs and Features) into the 64-bit view of the registry on 64-bit Windows.
;
; Silent use: setup.exe /S installs with the defaults, making Brimblet the current screen
; saver; setup.exe /S /KEEPSAVER installs and leaves the current screen saver as it is;
; /D=FOLDER (last, without quotes) installs into another folder, and one that cannot be
; used (a drive that is not there, a path through a file or a device, a relative path)
; ends Setup with 161 before anything is written. A failed install ends with a non-zero
; exit code (2 when a module could not be replaced); both modules are checked replaceable
; and the folder is made before anything else is written, so a module in use or read-only
; leaves everything as it was.
;
; Uninstall.exe /S _?=FOLDER (the entry's QuietUninstallString; FOLDER last, without
; quotes) uninstalls and returns once it is done, with 0, or 2 when it changed nothing (a
; module in use). Without _?= an uninstaller runs on from a copy of itself in the
; temporary folder and returns at once, with 0, whatever happens.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include MUI2.nsh
!include LogicLib.nsh
!include nsDialogs.nsh
!include FileFunc.nsh
!include WinVer.nsh
!include x64.nsh

!ifndef VERSION | PUBLISHER | X86_MODULE | X64_MODULE | LICENSE_FILE | INSTALL_TEXT | ICON_FILE | WIZARD_BITMAP | OUTFILE
  !error "scripts/package gives VERSION, PUBLISHER, X86_MODULE, X64_MODULE, LICENSE_FILE, INSTALL_TEXT, ICON_FILE, WIZARD_BITMAP and OUTFILE"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brimblet"
!define DESKTOP_KEY "Control Panel\Desktop"
!define MODULE_NAME "Brimblet.scr"
; The full-screen window of a running saver, as the system names it.
!define SAVER_CLASS "WindowsScreenSaverClass"
!define SAVER_TITLE "Screen Saver"
!define SPI_SETSCREENSAVEACTIVE 17
!define SPIF_SENDCHANGE 2
!define ERROR_BAD_PATHNAME 161

Name "Brimblet"
Caption "Brimblet ${VERSION} Setup"
UninstallCaption "Brimblet Uninstall"
BrandingText "Brimblet ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Brimblet"
ShowInstDetails show
; Should a module still fail to be written after the checks, NSIS's own message offers
; Retry and Cancel, never Ignore, which would leave the install half done.
AllowSkipFiles off
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 ProductName "Brimblet"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileDescription "Brimblet screen saver setup"
VIAddVersionKey /LANG=1033 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=1033 LegalCopyright "Copyright (c) ${PUBLISHER}, MIT License"

; The options page's choices, as check-box states.
Var UseAsSaver
Var OpenSettings
Var UseAsSaverBox
Var OpenSettingsBox
; Where the uninstaller takes the modules from, for its first page.
Var SystemFolders

; The bee of the modules, a single small image: NSIS's own icons hold several sizes each
; and cost about 20 KB in the installer and its uninstaller.
!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
; The Finish page's side picture: the bee again, as in the other pages' headers.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
Page custom OptionsPage OptionsPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Brimblet will be removed from this computer: the screen saver from $SystemFolders, and the folder below with its uninstaller. Your settings stay. Click Uninstall to start."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; --- Shared by the installer and the uninstaller -----------------------------------------

; Refuses to go on without an administrator's rights: without them the system folders
; stay read-only and the install would stop half way. (Where the system asks for the
; elevation and it is refused, the program never starts.)
!macro REQUIRE_ADMIN
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_OK|MB_ICONSTOP "Brimblet is installed for every user of this computer, which needs an administrator. Run this program again as an administrator." /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
!macroend

!macro SHARED_FUNCTIONS un
; Asks a running screen saver to end (WM_CLOSE to its full-screen window), since its module
; cannot be replaced or removed while it runs; offers to try again when it stays.
Function ${un}CloseRunningSaver
  Push $0
  Push $1
  retry:
  FindWindow $0 "${SAVER_CLASS}" "${SAVER_TITLE}"
  StrCmp $0 0 done
  DetailPrint "Asking the running screen saver to close"
  SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
  StrCpy $1 0
  wait:
  IsWindow $0 0 done
  IntOp $1 $1 + 1
  IntCmp $1 50 0 0 gone_not
  Sleep 100
  Goto wait
  gone_not:
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "A screen saver is running and did not close when asked. End it (move the mouse or press a key), then choose Retry." /SD IDCANCEL IDRETRY retry
  Abort "A running screen saver did not close: nothing was changed."
  done:
  Pop $1
  Pop $0
FunctionEnd

; Waits until the file (on the stack) may be written or deleted: it is not there, or it
; opens for writing. A lock that goes by itself within 3 s (a saver whose window has just
; closed, its process still ending) is waited for; then a read-only or locked file gets
; Retry and Cancel, and Cancel aborts.
Function ${un}EnsureReplaceable
  Exch $0
  Push $1
  Push $2
  retry:
  StrCpy $2 0
  try:
  IfFileExists $0 0 done
  ClearErrors
  FileOpen $1 $0 a
  IfErrors 0 opened
  IntOp $2 $2 + 1
  IntCmp $2 30 locked
  Sleep 100
  Goto try
  opened:
  FileClose $1
  Goto done
  locked:
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$0 cannot be changed: it is read-only or in use by another program.$\r$\n$\r$\nClose the program using it, or clear its read-only attribute, then choose Retry." /SD IDCANCEL IDRETRY retry
  Abort "$0 is read-only or in use: nothing was changed."
  done:
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Runs EnsureReplaceable on every module path this Windows uses.
Function ${un}EnsureModulesReplaceable
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    Push "$SYSDIR\${MODULE_NAME}"
    Call ${un}EnsureReplaceable
    Push "$WINDIR\SysWOW64\${MODULE_NAME}"
    Call ${un}EnsureReplaceable
    ${EnableX64FSRedirection}
  ${Else}
    Push "$SYSDIR\${MODULE_NAME}"
    Call ${un}EnsureReplaceable
  ${EndIf}
FunctionEnd
!macroend
!insertmacro SHARED_FUNCTIONS ""
!insertmacro SHARED_FUNCTIONS "un."

; --- The installer -----------------------------------------------------------------------

; Leaves in $0 the folder given with /D=, which NSIS takes to be the rest of the command
; line after " /D=", or "" when none was given. NSIS puts aside a folder that it cannot
; use without a word, installs into the default one instead, and cuts /D= off $CMDLINE;
; the process's command line still holds what was given.
Function GivenFolder
  Push $1
  Push $2
  Push $3
  System::Call "kernel32::GetCommandLine() t .r1"
  ; Past the program's path, quoted or not.
  StrCpy $2 " "
  StrCpy $3 0
  StrCpy $0 $1 1
  ${If} $0 == '"'
    StrCpy $2 '"'
    StrCpy $3 1
  ${EndIf}
  ${Do}
    StrCpy $0 $1 1 $3
    ${If} $0 == $2
    ${OrIf} $0 == ""
      ${ExitDo}
    ${EndIf}
    IntOp $3 $3 + 1
  ${Loop}
  StrCpy $1 $1 "" $3
  StrLen $2 $1
  ${For} $3 0 $2
    StrCpy $0 $1 4 $3
    ${If} $0 S== " /D="
      IntOp $3 $3 + 4
      StrCpy $0 $1 "" $3
      ${Break}
    ${EndIf}
    StrCpy $0 ""
  ${Next}
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; The path on the stack without the blanks and backslashes at its end.
Function TrimPath
  Exch $0
  Push $1
  ${Do}
    StrCpy $1 $0 1 -1
    ${If} $1 == "\"
    ${OrIf} $1 == " "
      StrCpy $0 $0 -1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
  Pop $1
  Exch $0
FunctionEnd

Function .onInit
  !insertmacro REQUIRE_ADMIN
  ; A folder given with /D= that NSIS did not take ends Setup before anything is written.
  Call GivenFolder
  ${If} $0 != ""
    Push $0
    Call TrimPath
    Pop $1
    Push $INSTDIR
    Call TrimPath
    Pop $2
    ${If} $1 != $2 ; (StrCmp ignores case, as the file system does)
      MessageBox MB_OK|MB_ICONSTOP "Brimblet cannot be installed into $0: give the full path of a folder (such as C:\Programs\Brimblet) on a drive that is there, in which no part is a file." /SD IDOK
      SetErrorLevel ${ERROR_BAD_PATHNAME}
      Quit
    ${EndIf}
  ${EndIf}
  StrCpy $UseAsSaver ${BST_CHECKED}
  StrCpy $OpenSettings ${BST_UNCHECKED}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/KEEPSAVER" $1
  ${IfNot} ${Errors}
    StrCpy $UseAsSaver ${BST_UNCHECKED}
  ${EndIf}
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Function OptionsPage
  !insertmacro MUI_HEADER_TEXT "Options" "Choose what Setup does once Brimblet is installed."
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 24u "Setup puts Brimblet where the Screen Saver Settings find it, for every user of this computer."
  Pop $0
  ${NSD_CreateCheckbox} 0 32u 100% 12u "Use Brimblet as my screen saver"
  Pop $UseAsSaverBox
  ${NSD_SetState} $UseAsSaverBox $UseAsSaver
  ${NSD_CreateCheckbox} 0 50u 100% 12u "Open the Screen Saver Settings when done"
  Pop $OpenSettingsBox
  ${NSD_SetState} $OpenSettingsBox $OpenSettings
  ${NSD_SetFocus} $UseAsSaverBox ; (the keyboard starts on the choices; Enter still installs)
  nsDialogs::Show
FunctionEnd

Function OptionsPageLeave
  ${NSD_GetState} $UseAsSaverBox $UseAsSaver
  ${NSD_GetState} $OpenSettingsBox $OpenSettings
FunctionEnd

Section "Brimblet"
  SectionIn RO
  ; Nothing is written until both modules are known to be replaceable, and then the folder
  ; first: where it cannot be made, nothing else is written either.
  Call CloseRunningSaver
  Call EnsureModulesReplaceable
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\*.*"
    MessageBox MB_OK|MB_ICONSTOP "The folder $INSTDIR cannot be made: nothing was changed." /SD IDOK
    Abort "The folder $INSTDIR cannot be made: nothing was changed."
  ${EndIf}

  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    SetOutPath "$SYSDIR"
    File "/oname=${MODULE_NAME}" "${X64_MODULE}"
    SetOutPath "$WINDIR\SysWOW64"
    File "/oname=${MODULE_NAME}" "${X86_MODULE}"
    ${EnableX64FSRedirection}
  ${Else}
    SetOutPath "$SYSDIR"
    File "/oname=${MODULE_NAME}" "${X86_MODULE}"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=LICENSE" "${LICENSE_FILE}"
  File "/oname=INSTALL.txt" "${INSTALL_TEXT}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; (On 64-bit Windows this is the 64-bit view: .onInit chose it.)
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayName "Brimblet"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayIcon "$SYSDIR\${MODULE_NAME},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\Uninstall.exe"'
  ; With _?= the uninstaller runs where it is and returns its result when it is done.
  WriteRegStr HKLM "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\Uninstall.exe" /S _?=$INSTDIR'
  ; What this Windows got, in KB: its modules and the folder's files.
  StrCpy $R9 0
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    Push "$SYSDIR\${MODULE_NAME}"
    Call AddFileSize
    Push "$WINDIR\SysWOW64\${MODULE_NAME}"
    Call AddFileSize
    ${EnableX64FSRedirection}
  ${Else}
    Push "$SYSDIR\${MODULE_NAME}"
    Call AddFileSize
  ${EndIf}
  Push "$INSTDIR\LICENSE"
  Call AddFileSize
  Push "$INSTDIR\INSTALL.txt"
  Call AddFileSize
  Push "$INSTDIR\Uninstall.exe"
  Call AddFileSize
  IntOp $R9 $R9 + 1023
  IntOp $R9 $R9 / 1024
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" EstimatedSize $R9
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoRepair 1

  ${If} $UseAsSaver == ${BST_CHECKED}
    DetailPrint "Making Brimblet the current screen saver"
    WriteRegStr HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE "$SYSDIR\${MODULE_NAME}"
    WriteRegStr HKCU "${DESKTOP_KEY}" ScreenSaveActive "1"
    System::Call 'user32::SystemParametersInfo(i ${SPI_SETSCREENSAVEACTIVE}, i 1, p 0, i ${SPIF_SENDCHANGE})'
  ${EndIf}
SectionEnd

; Adds the size in bytes of the file on the stack to $R9.
Function AddFileSize
  Exch $0
  Push $1
  Push $2
  ClearErrors
  FileOpen $1 $0 r
  IfErrors done
  FileSeek $1 0 END $2
  FileClose $1
  IntOp $R9 $R9 + $2
  done:
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function .onInstSuccess
  ${If} $OpenSettings == ${BST_CHECKED}
  ${AndIfNot} ${Silent}
    ${If} ${AtLeastWinVista}
      Exec '"$SYSDIR\control.exe" desk.cpl,,@screensaver'
    ${ElseIf} ${AtLeastWinXP}
      Exec '"$SYSDIR\control.exe" desk.cpl,,2' ; Themes, Desktop, Screen Saver, ...
    ${Else}
      Exec '"$SYSDIR\control.exe" desk.cpl,,1' ; Background, Screen Saver, ...
    ${EndIf}
  ${EndIf}
FunctionEnd

; --- The uninstaller ---------------------------------------------------------------------

Function un.onInit
  !insertmacro REQUIRE_ADMIN
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEFOLDER" $1
  ${IfNot} ${Errors}
    Call un.RemoveFolderAfterUninstaller
  ${EndIf}
  ${If} ${RunningX64}
    SetRegView 64
    StrCpy $SystemFolders "$WINDIR\System32 and $WINDIR\SysWOW64"
  ${Else}
    StrCpy $SystemFolders "$SYSDIR"
  ${EndIf}
FunctionEnd

; The copy made by an uninstaller run where it is: waits until that one has ended (for up
; to a minute), removes its file and its folder, and ends. This copy and its own folder go
; when Windows starts next, as the copy that an uninstaller otherwise runs from does.
Function un.RemoveFolderAfterUninstaller
  ${For} $1 1 600
    Delete "$INSTDIR\Uninstall.exe"
    ${IfNot} ${FileExists} "$INSTDIR\Uninstall.exe"
      ${Break}
    ${EndIf}
    Sleep 100
  ${Next}
  RMDir "$INSTDIR"
  Delete /REBOOTOK "$EXEPATH"
  RMDir /REBOOTOK "$EXEDIR"
  Quit
FunctionEnd

; Removes the current user's SCRNSAVE.EXE when it names the module at the path on the
; stack, by its long or its short (8.3) name, which the Screen Saver Settings may store.
Function un.ForgetSaverIfOurs
  Exch $0
  Push $1
  Push $2
  ReadRegStr $1 HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE
  StrCmp $1 "" done
  StrCmp $1 $0 forget ; (StrCmp ignores case, as the file system does)
  IfFileExists $0 0 done
  GetFullPathName /SHORT $2 $0
  StrCmp $2 "" done
  StrCmp $1 $2 forget done
  forget:
  DetailPrint "Brimblet is no longer the current screen saver"
  DeleteRegValue HKCU "${DESKTOP_KEY}" SCRNSAVE.EXE
  done:
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Removes only what the installer put there; the settings (the section "Screen Saver.Brimblet"
; of control.ini) stay, as the README says. Whatever is already gone is passed over.
Section "Uninstall"
  Call un.CloseRunningSaver
  Call un.EnsureModulesReplaceable

  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    Push "$SYSDIR\${MODULE_NAME}"
    Call un.ForgetSaverIfOurs
    Push "$WINDIR\SysWOW64\${MODULE_NAME}"
    Call un.ForgetSaverIfOurs
    Delete "$SYSDIR\${MODULE_NAME}"
    Delete "$WINDIR\SysWOW64\${MODULE_NAME}"
    ${EnableX64FSRedirection}
  ${Else}
    Push "$SYSDIR\${MODULE_NAME}"
    Call un.ForgetSaverIfOurs
    Delete "$SYSDIR\${MODULE_NAME}"
  ${EndIf}

  Delete "$INSTDIR\LICENSE"
  Delete "$INSTDIR\INSTALL.txt"
  ClearErrors
  Delete "$INSTDIR\Uninstall.exe"
  ${If} ${Errors}
  ${AndIf} ${FileExists} "$INSTDIR\Uninstall.exe"
    ; This program, run where it is (_?=): a running program's file cannot be deleted, nor
    ; moved while NSIS reads it. A copy of it in the temporary folder removes it and the
    ; folder as soon as it has ended.
    GetTempFileName $0
    Delete $0
    CreateDirectory $0
    CopyFiles /SILENT "$INSTDIR\Uninstall.exe" $0
    Exec '"$0\Uninstall.exe" /S /REMOVEFOLDER _?=$INSTDIR'
  ${Else}
    RMDir "$INSTDIR"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
