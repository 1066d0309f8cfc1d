; irdesk's per-user installer for Windows: makensis -DVERSION=... -DVERSION_QUAD=... -DIRDESK_EXE=...
; -DIRSIM_EXE=... -DSETTINGS_EXAMPLE=... -DICON=... -DOUTFILE=... irdesk.nsi (packaging/CMakeLists.txt
; runs it with every Windows build).
;
; It needs no administrator rights: everything goes to the user's own places. The program to
; %LOCALAPPDATA%\Programs\irdesk, where Settings.ini beside it stays writable, as the program
; expects; the shortcut to the user's Start menu; the "start with Windows" entry (a page of the
; installer, or /STARTWITHWINDOWS=1 or 0 on the command line) to HKCU\...\Run; the entry of the
; installed programs to HKCU\...\Uninstall. An install over an earlier one keeps its Settings.ini
; and its choice of starting with Windows; a first install writes a commented example
; Settings.ini. The uninstaller removes the program, the shortcut and the keys, and leaves the
; user's Settings.ini (the button table is the user's work). /S installs and uninstalls silently.
;
; An uninstaller started as it is hands over to a copy of itself in the temporary folder and
; returns at once; with _?=FOLDER it works in place and returns when it is done (the list of
; installed programs' quiet uninstall is that form). Its own file cannot go while it runs: it
; moves it into the temporary folder where the system allows that (Windows; Wine does not, and
; the file stays for the next install to replace).
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef VERSION | VERSION_QUAD | IRDESK_EXE | SETTINGS_EXAMPLE | ICON | OUTFILE | GUIDE_DIR
  !error "define VERSION, VERSION_QUAD, IRDESK_EXE, SETTINGS_EXAMPLE, ICON, OUTFILE and GUIDE_DIR"
!endif

!define PRODUCT "irdesk"
!define PUBLISHER "irdesk developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\irdesk"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The program's single-instance claim (platform/win32/program_instance.cpp) and its window's
; class (platform/win32/program_window.cpp).
!define INSTANCE_MUTEX "Local\irdesk-single-instance"
!define WINDOW_CLASS "irdeskMainWindow"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\irdesk"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include StrFunc.nsh
${StrStr}

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\irdesk.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start irdesk now"
!define MUI_UNCONFIRMPAGE_TEXT_TOP "irdesk will be removed from the folder below. Your Settings.ini stays there; delete it by hand when you no longer need your button table."

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
Page custom StartupPage StartupPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var StartWithWindows  ; "1" or "0"
Var StartupCheckbox

; Sets $0 to 1 when irdesk runs in this session, else 0.
!macro IsProgramRunning
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r0'
  ${If} $0 P= 0
    StrCpy $0 0
  ${Else}
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $0 1
  ${EndIf}
!macroend

; Before any choice is made: a running irdesk would keep its files from being replaced or removed.
; Asked, the user may have it closed (as its window's close button does, so its placement is
; written); silently, or when the user declines, the run ends with exit code 2.
!macro CloseRunningProgram
  !insertmacro IsProgramRunning
  ${If} $0 == 1
    MessageBox MB_YESNO|MB_ICONQUESTION "irdesk is running. Close it now and go on?" /SD IDNO IDYES +3
    SetErrorLevel 2
    Quit
    FindWindow $1 "${WINDOW_CLASS}"
    ${If} $1 != 0
      SendMessage $1 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    ${EndIf}
    ; It ends once its window is gone; give it 10 seconds.
    StrCpy $2 0
    ${Do}
      !insertmacro IsProgramRunning
      ${If} $0 == 0
      ${OrIf} $2 >= 100
        ${Break}
      ${EndIf}
      Sleep 100
      IntOp $2 $2 + 1
    ${Loop}
    ${If} $0 == 1
      MessageBox MB_OK|MB_ICONSTOP "irdesk did not close. Close its window, then start again." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
!macroend

; Waits until no irdesk runs in this session: its files cannot be replaced while it runs.
!macro WaitForProgramToEnd
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "irdesk is running. Close its window, then choose Retry." /SD IDCANCEL IDRETRY +2
    Abort
  ${Loop}
!macroend

Function .onInit
  SetShellVarContext current
  ; /D= takes the rest of the command line as the folder, and a folder it cannot use (quoted)
  ; silently becomes the default one; the installer sees only what is left of the command line,
  ; so the whole one is read. An option after /D=, or quotes in it, are refused.
  System::Call 'kernel32::GetCommandLineW() w .r0'
  ${StrStr} $1 $0 " /D="
  StrCpy $1 $1 "" 4
  ${StrStr} $2 $1 '"'
  ${StrStr} $3 $1 " /"
  ${If} $2 != ""
  ${OrIf} $3 != ""
    MessageBox MB_OK|MB_ICONSTOP "/D= must come last on the command line, without quotes, also when the folder holds blanks: /D=C:\My Programs\irdesk" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ; An earlier install's choice stands unless the command line makes another.
  StrCpy $StartWithWindows "0"
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  ${If} $0 != ""
    StrCpy $StartWithWindows "1"
  ${EndIf}
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/STARTWITHWINDOWS=" $2
  ${IfNot} ${Errors}
    ${If} $2 == "1"
      StrCpy $StartWithWindows "1"
    ${ElseIf} $2 == "0"
      StrCpy $StartWithWindows "0"
    ${Else}
      MessageBox MB_OK|MB_ICONSTOP "/STARTWITHWINDOWS takes 1 or 0, not $2." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
  !insertmacro CloseRunningProgram
FunctionEnd

Function StartupPage
  !insertmacro MUI_HEADER_TEXT "Start with Windows" "Whether irdesk starts when you log on."
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 24u "irdesk can start by itself each time you log on to Windows, so that the remote control works without starting it by hand."
  Pop $0
  ${NSD_CreateCheckbox} 0 32u 100% 12u "&Start irdesk when I log on to Windows"
  Pop $StartupCheckbox
  ${If} $StartWithWindows == "1"
    ${NSD_Check} $StartupCheckbox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function StartupPageLeave
  ${NSD_GetState} $StartupCheckbox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $StartWithWindows "1"
  ${Else}
    StrCpy $StartWithWindows "0"
  ${EndIf}
FunctionEnd

Section "irdesk" SectionProgram
  SectionIn RO
  !insertmacro WaitForProgramToEnd
  SetOutPath "$INSTDIR"
  File "/oname=irdesk.exe" "${IRDESK_EXE}"
  ; The user guide, which the window menu's "User guide" and the Start menu open.
  RMDir /r "$INSTDIR\doc"
  SetOutPath "$INSTDIR\doc"
  File "${GUIDE_DIR}/*.html"
  SetOutPath "$INSTDIR"
  ; Earlier versions installed the simulated receiver too; it is for developers and tests.
  Delete "$INSTDIR\irsim.exe"
  ; The user's settings are never replaced: only a first install writes the example.
  ${IfNot} ${FileExists} "$INSTDIR\Settings.ini"
    File "/oname=Settings.ini" "${SETTINGS_EXAMPLE}"
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\irdesk.lnk" "$INSTDIR\irdesk.exe" "" "$INSTDIR\irdesk.exe" 0 SW_SHOWNORMAL "" \
                 "An infrared remote control for the programs on this PC"
  CreateShortcut "$SMPROGRAMS\irdesk user guide.lnk" "$INSTDIR\doc\index.html" "" "" 0 SW_SHOWNORMAL "" \
                 "How to set irdesk up and use it"
  ${If} $StartWithWindows == "1"
    WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\irdesk.exe"'
  ${Else}
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\irdesk.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as the list of installed programs shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro CloseRunningProgram
FunctionEnd

Section "Uninstall"
  !insertmacro WaitForProgramToEnd
  Delete "$INSTDIR\irdesk.exe"
  Delete "$INSTDIR\irsim.exe"
  RMDir /r "$INSTDIR\doc"
  Delete "$SMPROGRAMS\irdesk user guide.lnk"
  Delete "$INSTDIR\uninstall.exe"
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    ; Running in place (_?=): this file is the running uninstaller. It may move while it runs.
    GetTempFileName $0
    Delete $0
    Rename "$INSTDIR\uninstall.exe" $0
    Delete /REBOOTOK $0
  ${EndIf}
  ; Only when empty: the user's Settings.ini stays, and so does the folder that holds it.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\irdesk.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
