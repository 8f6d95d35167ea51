; The Windows installer: both programs and the README in
; C:\Program Files\Quillgate, a Start-menu shortcut to the window, an
; uninstaller listed among the installed programs, and on request the
; command line on the user's PATH.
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
; /PATH selects "Add the command line to PATH" (off by default).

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
!define ENVIRONMENT_KEY "Environment"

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
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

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

; The user's PATH (unexpanded) in $0; $R8 is "ok", "missing" or
; "unreadable". NSIS strings hold NSIS_MAX_STRLEN characters: a value the
; installer cannot read whole reads as an error, and is then left alone
; rather than written back cut short.
!macro READ_USER_PATH prefix
Function ${prefix}ReadUserPath
  ClearErrors
  ReadRegStr $0 HKCU "${ENVIRONMENT_KEY}" "Path"
  ${IfNot} ${Errors}
    StrCpy $R8 "ok"
    Return
  ${EndIf}
  ; An error is either no Path at all or one too long (or not a string).
  StrCpy $R8 "missing"
  StrCpy $2 0
  ${Do}
    ClearErrors
    EnumRegValue $3 HKCU "${ENVIRONMENT_KEY}" $2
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
!macroend
!insertmacro READ_USER_PATH ""
!insertmacro READ_USER_PATH "un."

Section "${PRODUCT}" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=quillgate.exe" "${GUI_EXE}"
  File "/oname=quillgate-cli.exe" "${CLI_EXE}"
  File "/oname=README.md" "${README}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; For every user, as the program itself is.
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\quillgate.exe" "" \
    "$INSTDIR\quillgate.exe" 0 SW_SHOWNORMAL "" "${PRODUCT}"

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
  Call ReadUserPath
  ${If} $R8 == "unreadable"
    DetailPrint "Your PATH is longer than ${NSIS_MAX_STRLEN} characters and was left unchanged: add $INSTDIR to it yourself."
    Return
  ${EndIf}
  StrCpy $1 "$INSTDIR"
  Call FindPathEntry
  ${If} $R9 != -1
    DetailPrint "$INSTDIR is already on your PATH."
    Return
  ${EndIf}
  ; Measured in parts: joined, the string would be cut at the limit unseen.
  StrLen $3 $0
  StrLen $4 $INSTDIR
  IntOp $3 $3 + $4
  IntOp $3 $3 + 1
  ${If} $3 >= ${NSIS_MAX_STRLEN}
    DetailPrint "Your PATH would be longer than ${NSIS_MAX_STRLEN} characters and was left unchanged: add $INSTDIR to it yourself."
    Return
  ${EndIf}
  ${If} $0 == ""
    StrCpy $2 "$INSTDIR"
  ${Else}
    StrCpy $2 "$0;$INSTDIR"
  ${EndIf}
  WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" $2
  ; The uninstaller removes the entry only if this installer added it.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "PathEntry" "$INSTDIR"
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  DetailPrint "Added $INSTDIR to your PATH."
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PATH" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ClearErrors
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "PathEntry"
  ${IfNot} ${Errors}
  ${AndIf} $1 != ""
    Call un.ReadUserPath
    ${If} $R8 == "ok"
      Call un.FindPathEntry
      ${If} $R9 != -1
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
        ${If} $2 == ""
          DeleteRegValue HKCU "${ENVIRONMENT_KEY}" "Path"
        ${Else}
          WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" $2
        ${EndIf}
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
      ${EndIf}
    ${Else}
      DetailPrint "Your PATH could not be read whole and was left unchanged: remove $1 from it yourself."
    ${EndIf}
  ${EndIf}

  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\quillgate.exe"
  Delete "$INSTDIR\quillgate-cli.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: never files the user put there.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
