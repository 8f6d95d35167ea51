; The Windows installer: both programs and the README in
; C:\Program Files\Quillgate, a Start-menu shortcut to the window, an
; "Open with Quillgate" entry on folders in the Explorer, an uninstaller
; listed among the installed programs, and on request the command line on
; the system's PATH. Installing again replaces the install that is there,
; in its folder or in the one chosen; the uninstaller removes only what is
; its own, and neither runs while the window is open.
;
; Built by `make windows-installer`, which passes (makensis -D):
;   VERSION    the project's version, e.g. 1.1.2.0
;   PRODUCT    the product's name
;   PUBLISHER  the maker's name
;   URL        the maker's address
;   CLI_EXE    path of quillgate-cli.exe
;   GUI_EXE    path of quillgate.exe
;   README     path of README.md
;   ICON       path of the window's icon
;   OUTFILE    path of the installer to write
;
; Silent use:  quillgate-setup-VERSION.exe /S [/PATH] [/D=C:\Other\Folder]
;              "C:\Program Files\Quillgate\uninstall.exe" /S
; /PATH selects "Add the command line to PATH" (off by default). Either
; ends with status 2 when the window is open.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "WinMessages.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; A machine-wide install puts its folder on the machine's PATH; installs
; before this one used the user's, which their uninstall still cleans.
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define USER_ENVIRONMENT_KEY "Environment"
!define FOLDER_MENU_KEY "Software\Classes\Directory\shell\${PRODUCT}"
!define BACKGROUND_MENU_KEY "Software\Classes\Directory\Background\shell\${PRODUCT}"
; The main window's class, to tell that the window is open.
!define WINDOW_CLASS "QuillgateMainForm"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; Program Files and HKLM's list of installed programs are machine-wide, so
; the installer asks for an administrator once rather than splitting the
; product between one user's folders and the machine's.
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\quillgate.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run ${PRODUCT}"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

; No licence page: the program states no licence terms to show.
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

; Waits until no window of the program is open, asking the user to close
; it; a silent run, or Cancel, ends the setup with status 2 and changes
; nothing.
!macro WAIT_FOR_WINDOW prefix
Function ${prefix}WaitForWindow
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}"
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT} is open. Close its window, then click Retry." /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
    retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_FOR_WINDOW ""
!insertmacro WAIT_FOR_WINDOW "un."

; Position of the entry $1 in the ";"-separated list $0, as the offset of
; the ";" before it in ";$0;" (StrCmp ignores case, as Windows does with
; paths); -1 when the list lacks it. Keeps $0 and $1.
!macro FIND_PATH_ENTRY prefix
Function ${prefix}FindPathEntry
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $2 ";$0;"
  StrCpy $3 ";$1;"
  StrLen $4 $3
  StrCpy $5 0
  ${Do}
    StrCpy $R9 $2 $4 $5
    ${If} $R9 == ""
      StrCpy $R9 -1
      ${Break}
    ${EndIf}
    ${If} $R9 == $3
      StrCpy $R9 $5
      ${Break}
    ${EndIf}
    IntOp $5 $5 + 1
  ${Loop}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
FunctionEnd
!macroend
!insertmacro FIND_PATH_ENTRY ""
!insertmacro FIND_PATH_ENTRY "un."

; The machine's PATH (unexpanded) in $0, or the user's when $R7 is
; "user"; $R8 is "ok", "missing" or "unreadable". NSIS strings hold NSIS_MAX_STRLEN characters: a value the
; installer cannot read whole reads as an error, and is then left alone
; rather than written back cut short.
!macro READ_USER_PATH prefix
Function ${prefix}ReadUserPath
  ClearErrors
  ${If} $R7 == "user"
    ReadRegStr $0 HKCU "${USER_ENVIRONMENT_KEY}" "Path"
  ${Else}
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  ${EndIf}
  ${IfNot} ${Errors}
    StrCpy $R8 "ok"
    Return
  ${EndIf}
  ; An error is either no Path at all or one too long (or not a string).
  StrCpy $R8 "missing"
  StrCpy $2 0
  ${Do}
    ClearErrors
    ${If} $R7 == "user"
      EnumRegValue $3 HKCU "${USER_ENVIRONMENT_KEY}" $2
    ${Else}
      EnumRegValue $3 HKLM "${ENVIRONMENT_KEY}" $2
    ${EndIf}
    ${If} ${Errors}
    ${OrIf} $3 == ""
      ${Break}
    ${EndIf}
    ${If} $3 == "Path"
      StrCpy $R8 "unreadable"
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $0 ""
FunctionEnd

; Writes $2 as the PATH that ReadUserPath read ($R7 as there); an empty
; $2 removes the value.
Function ${prefix}WriteUserPath
  ${If} $R7 == "user"
    ${If} $2 == ""
      DeleteRegValue HKCU "${USER_ENVIRONMENT_KEY}" "Path"
    ${Else}
      WriteRegExpandStr HKCU "${USER_ENVIRONMENT_KEY}" "Path" $2
    ${EndIf}
  ${Else}
    ${If} $2 == ""
      DeleteRegValue HKLM "${ENVIRONMENT_KEY}" "Path"
    ${Else}
      WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $2
    ${EndIf}
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd
!macroend
!insertmacro READ_USER_PATH ""
!insertmacro READ_USER_PATH "un."

; Cuts the entry $1 out of the PATH that $R7 names (see ReadUserPath),
; where this installer put it.
!macro REMOVE_PATH_ENTRY prefix
Function ${prefix}RemovePathEntry
  Call ${prefix}ReadUserPath
  ${If} $R8 != "ok"
    ${If} $R8 == "unreadable"
      DetailPrint "Your PATH could not be read whole and was left unchanged: remove $1 from it yourself."
    ${EndIf}
    Return
  ${EndIf}
  Call ${prefix}FindPathEntry
  ${If} $R9 == -1
    Return
  ${EndIf}
  ; Cut ";entry" out of ";PATH;", then the ";" added at each end.
  StrCpy $2 ";$0;"
  StrLen $3 $1
  IntOp $3 $3 + 1
  StrCpy $4 $2 $R9
  IntOp $5 $R9 + $3
  StrCpy $5 $2 "" $5
  StrCpy $2 "$4$5"
  StrCpy $2 $2 "" 1
  StrCpy $2 $2 -1
  Call ${prefix}WriteUserPath
FunctionEnd
!macroend
!insertmacro REMOVE_PATH_ENTRY ""
!insertmacro REMOVE_PATH_ENTRY "un."

; The PATH entry that the install there put ($1, empty for none) and the
; PATH it is in ($R7: "user" for installs before the machine's PATH was
; used).
!macro READ_PATH_ENTRY prefix
Function ${prefix}ReadPathEntry
  ClearErrors
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "PathEntry"
  ${If} ${Errors}
    StrCpy $1 ""
  ${EndIf}
  ReadRegStr $R7 HKLM "${UNINSTALL_KEY}" "PathScope"
  ${If} $R7 != "machine"
    StrCpy $R7 "user"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro READ_PATH_ENTRY ""
!insertmacro READ_PATH_ENTRY "un."

Section "${PRODUCT}" SecMain
  SectionIn RO
  ; An install in another folder is replaced: its own uninstaller removes
  ; it first, so that no copy is left whose uninstaller would later remove
  ; this install's entry, shortcut and menu.
  ClearErrors
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${IfNot} ${Errors}
  ${AndIf} $0 != ""
  ${AndIf} $0 != $INSTDIR
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    DetailPrint "Removing ${PRODUCT} from $0."
    ExecWait '"$0\uninstall.exe" /S _?=$0' $1
    ${If} $1 == 0
      Delete "$0\uninstall.exe"
      RMDir "$0"
    ${Else}
      DetailPrint "${PRODUCT} in $0 could not be removed: remove it yourself."
    ${EndIf}
  ${EndIf}
  ; An entry that an earlier install put on the user's PATH moves to the
  ; machine's with the PATH option, or goes.
  Call ReadPathEntry
  ${If} $1 != ""
  ${AndIf} $R7 == "user"
    Call RemovePathEntry
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "PathEntry"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=quillgate.exe" "${GUI_EXE}"
  File "/oname=quillgate-cli.exe" "${CLI_EXE}"
  ; As .txt, which every Windows opens.
  File "/oname=README.txt" "${README}"
  Delete "$INSTDIR\README.md"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; For every user, as the program itself is.
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\quillgate.exe" "" \
    "$INSTDIR\quillgate.exe" 0 SW_SHOWNORMAL "" "${PRODUCT}"

  ; The Explorer's menu of a folder, and of a folder's background.
  WriteRegStr HKLM "${FOLDER_MENU_KEY}" "" "Open with ${PRODUCT}"
  WriteRegStr HKLM "${FOLDER_MENU_KEY}" "Icon" "$INSTDIR\quillgate.exe,0"
  WriteRegStr HKLM "${FOLDER_MENU_KEY}\command" "" '"$INSTDIR\quillgate.exe" "%1"'
  WriteRegStr HKLM "${BACKGROUND_MENU_KEY}" "" "Open with ${PRODUCT}"
  WriteRegStr HKLM "${BACKGROUND_MENU_KEY}" "Icon" "$INSTDIR\quillgate.exe,0"
  WriteRegStr HKLM "${BACKGROUND_MENU_KEY}\command" "" '"$INSTDIR\quillgate.exe" "%V"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${URL}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillgate.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Add the command line to PATH" SecPath
  StrCpy $R7 "machine"
  Call ReadUserPath
  ${If} $R8 == "unreadable"
    DetailPrint "The PATH is longer than ${NSIS_MAX_STRLEN} characters and was left unchanged: add $INSTDIR to it yourself."
    Return
  ${EndIf}
  StrCpy $1 "$INSTDIR"
  Call FindPathEntry
  ${If} $R9 != -1
    DetailPrint "$INSTDIR is already on the PATH."
    Return
  ${EndIf}
  ; Measured in parts: joined, the string would be cut at the limit unseen.
  StrLen $3 $0
  StrLen $4 $INSTDIR
  IntOp $3 $3 + $4
  IntOp $3 $3 + 1
  ${If} $3 >= ${NSIS_MAX_STRLEN}
    DetailPrint "The PATH would be longer than ${NSIS_MAX_STRLEN} characters and was left unchanged: add $INSTDIR to it yourself."
    Return
  ${EndIf}
  ${If} $0 == ""
    StrCpy $2 "$INSTDIR"
  ${Else}
    StrCpy $2 "$0;$INSTDIR"
  ${EndIf}
  Call WriteUserPath
  ; The uninstaller removes the entry only if this installer added it.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "PathEntry" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "PathScope" "machine"
  DetailPrint "Added $INSTDIR to the PATH."
SectionEnd

Function .onInit
  Call WaitForWindow
  ; Installing again goes into the folder of the install that is there,
  ; unless another one is asked for (/D=, or on the folder page), and keeps
  ; the PATH option it had.
  ClearErrors
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${IfNot} ${Errors}
  ${AndIf} $0 != ""
    ${If} $INSTDIR == "$PROGRAMFILES64\${PRODUCT}"
      StrCpy $INSTDIR $0
    ${EndIf}
    ClearErrors
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "PathEntry"
    ${IfNot} ${Errors}
    ${AndIf} $1 != ""
    ${AndIfNot} ${Silent}
      !insertmacro SelectSection ${SecPath}
    ${EndIf}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PATH" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

Function un.onInit
  Call un.WaitForWindow
FunctionEnd

Section "Uninstall"
  ; Only the install that the system lists is this uninstaller's to
  ; unlist: a copy left in another folder removes its own files alone.
  ClearErrors
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${IfNot} ${Errors}
  ${AndIf} $0 == $INSTDIR
    Call un.ReadPathEntry
    ${If} $1 != ""
      Call un.RemovePathEntry
    ${EndIf}
    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKLM "${FOLDER_MENU_KEY}"
    DeleteRegKey HKLM "${BACKGROUND_MENU_KEY}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${Else}
    DetailPrint "$INSTDIR is not the install that Windows lists: only its files are removed."
  ${EndIf}

  ; A file in use (the command line at work) goes when Windows restarts.
  Delete /REBOOTOK "$INSTDIR\quillgate.exe"
  Delete /REBOOTOK "$INSTDIR\quillgate-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: never files the user put there.
  RMDir /REBOOTOK "$INSTDIR"
  ${If} ${RebootFlag}
    MessageBox MB_OK|MB_ICONINFORMATION \
      "Some files of ${PRODUCT} were in use: they are removed when Windows restarts." /SD IDOK
  ${EndIf}
SectionEnd
