; The Quillon Upgrade Wizard's installer, for the current user only: no
; administrator rights, nothing written outside the install folder except the
; Start-menu entry and the entry in the user's list of installed programs.
;
;   makensis -NOCD -DVERSION=0.1.0 -DVERSION4=0.1.0.0 -DOUTFILE=setup.exe
;            -DFILES=DIR -DICON=quillon.ico installer.nsi
;
; FILES holds install_files.nsh and uninstall_files.nsh, written by
; stage_files.cmake from the package's one list of files.  The uninstaller deletes
; exactly those files: whatever else is in the folder (images or logs the user put
; there) stays, and so does the folder then.
;
; Silent use:  setup.exe /S [/D=C:\some folder]     uninstall.exe /S

;
; The install folder goes on the user's PATH (HKCU\Environment), so that the
; commands quillon-upgrade prints (the one that restores an interrupted run) run as
; printed in a new console; the uninstaller takes it off again.  Only NSIS's own
; include files, no plug-in.

; A 64-bit installer for 64-bit programs: a 32-bit Windows refuses it by itself.
Target amd64-unicode
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include WinMessages.nsh

!define PRODUCT "Quillon Upgrade Wizard"
!define PUBLISHER "Quillon"
!define START_LINK "$SMPROGRAMS\${PRODUCT}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuillonUpgradeWizard"
!define ENVIRONMENT_KEY "Environment"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; A new version goes where the last one went, unless /D or the user says otherwise.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ManifestDPIAware true
; A file that cannot be written is tried again or the installation ends, never
; skipped (QuillonFilesFree below keeps that from happening half way).
AllowSkipFiles off
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The last page offers to start the wizard, in the install folder as the Start-menu
; entry does.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start the ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION QuillonStartWizard
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function QuillonStartWizard
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\Upgrade.exe"'
FunctionEnd

; Adds (+) or removes (-) the install folder in the user's PATH, a list separated
; by ";" whose entries are compared without case; a PATH without entries is removed.
; NSIS strings hold NSIS_MAX_STRLEN characters: a PATH too long to be read whole is
; left as it is, never written back cut short.  Every program that listens (the
; shell, and the consoles it starts) is told that the environment changed.
!macro QuillonPath UN NAME SIGN
  Function ${UN}QuillonPath${NAME}
    ClearErrors
    ReadRegStr $R0 HKCU "${ENVIRONMENT_KEY}" "Path"
    StrLen $R1 "$R0"
    StrLen $R2 "$INSTDIR"
    IntOp $R1 $R1 + $R2
    ${If} $R1 >= ${NSIS_MAX_STRLEN}
      DetailPrint "PATH is too long to change here: add or remove $INSTDIR by hand."
      Return
    ${EndIf}
    ${If} "$R0" == ""
      !if "${SIGN}" == "+"
        StrCpy $R1 "$INSTDIR"
      !else
        StrCpy $R1 ""
      !endif
    ${Else}
      ${${UN}WordAdd} "$R0" ";" "${SIGN}$INSTDIR" $R1
    ${EndIf}
    StrCmp "$R1" "$R0" done
    ${If} "$R1" == ""
      DeleteRegValue HKCU "${ENVIRONMENT_KEY}" "Path"
    ${Else}
      WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" "$R1"
    ${EndIf}
    DetailPrint "PATH: $R1"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    done:
  FunctionEnd
!macroend
!insertmacro QuillonPath "" Add +
!insertmacro QuillonPath "un." Remove -

; $R0 is the first file of the package in the install folder that a running program
; holds (a running program or its DLL cannot be opened for writing), or "".
!macro QuillonCheckFree PLACE
  ${If} $R0 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${PLACE}"
    ClearErrors
    FileOpen $R1 "$INSTDIR\${PLACE}" a
    ${If} ${Errors}
      StrCpy $R0 "$INSTDIR\${PLACE}"
    ${Else}
      FileClose $R1
    ${EndIf}
  ${EndIf}
!macroend

; Installing over a copy, or removing it, while one of its programs runs would stop
; at that program's file and leave old and new (or some) files mixed: nothing is
; touched until the user has closed it.
!macro QuillonFilesFree UN
  Function ${UN}QuillonFilesFree
    check:
    StrCpy $R0 ""
    !include "${FILES}\check_files.nsh"
    ${If} $R0 != ""
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R0 is in use. Close the ${PRODUCT} \
and try again." /SD IDCANCEL IDRETRY check
      DetailPrint "In use: $R0"
      Abort
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro QuillonFilesFree ""
!insertmacro QuillonFilesFree "un."

Section "${PRODUCT}"
  Call QuillonFilesFree
  !include "${FILES}\install_files.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  Call QuillonPathAdd

  ; The link's working folder is the install folder (CreateShortcut takes the
  ; output folder): the wizard finds its work folder Upgrade\ there.
  SetOutPath "$INSTDIR"
  CreateShortcut "${START_LINK}" "$INSTDIR\Upgrade.exe" "" "$INSTDIR\Upgrade.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Upgrade.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  Call un.QuillonFilesFree
  !include "${FILES}\uninstall_files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Call un.QuillonPathRemove

  ; The link and the entry belong to the copy installed last; another copy's stay.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == "$INSTDIR"
  ${OrIf} $0 == ""
    Delete "${START_LINK}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}

  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "Kept: $INSTDIR holds files that setup did not install, or that were in use."
    MessageBox MB_ICONINFORMATION "Some files stay in $INSTDIR: files that setup did not install, \
or that were in use." /SD IDOK
  ${EndIf}
SectionEnd
