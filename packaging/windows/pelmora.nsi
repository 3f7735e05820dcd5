; SPDX-License-Identifier: MIT
; Pelmora's Windows installer, made by make_installer.sh beside it, which
; gives VERSION, WORK (the staged files and their lists), ICON and OUTPUT.
; It installs for the current user only: no administrator, the programs
; under %LOCALAPPDATA%\Programs, every registry value under HKCU.
;
; Command line: /S silent, /CLIPATH puts pelmora-cli on the user's PATH (the
; option of the components page), /D=folder (last) another folder.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
!include WinMessages.nsh

!ifdef WITH_CLI
${StrStr}
!endif
${UnStrRep}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelmora"
!define CLI_DIR "$INSTDIR\cli"

Name "Pelmora"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\Pelmora"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Pelmora ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "Pelmora"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Pelmora ${VERSION} setup"
VIAddVersionKey "CompanyName" "The Pelmora developers"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 The Pelmora developers, MIT License"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Pelmora" SecPrograms
  SectionIn RO
  SetShellVarContext current
  !include "${WORK}/install_files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Pelmora.lnk" "$INSTDIR\pelmora.exe"
  ${If} ${FileExists} "$INSTDIR\pelmora-station.exe"
    CreateShortcut "$SMPROGRAMS\Pelmora Station.lnk" "$INSTDIR\pelmora-station.exe"
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Pelmora"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Pelmora developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pelmora.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!ifdef WITH_CLI
Section /o "pelmora-cli on the PATH" SecCliPath
  Call AddCliToPath
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/CLIPATH" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecCliPath} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
!endif

; $0: the user's Path as stored; error set when it cannot be read whole. A
; value longer than the installer's strings is refused, never truncated.
!macro ReadUserPath un
Function ${un}ReadUserPath
  ClearErrors
  ReadRegStr $0 HKCU "Environment" "Path"
  ${If} ${Errors}
    ; Missing (fine: an empty Path) or too long to read (left alone).
    StrCpy $1 0
    ClearErrors
    ${Do}
      EnumRegValue $2 HKCU "Environment" $1
      ${If} ${Errors}
      ${OrIf} $2 == ""
        StrCpy $0 ""
        ClearErrors
        Return
      ${EndIf}
      ${If} $2 == "Path"
        SetErrors
        Return
      ${EndIf}
      IntOp $1 $1 + 1
    ${Loop}
  ${EndIf}
FunctionEnd
!macroend
!insertmacro ReadUserPath "un."

!ifdef WITH_CLI
!insertmacro ReadUserPath ""
Function AddCliToPath
  Call ReadUserPath
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONEXCLAMATION "Your PATH is too long for this installer to change safely. Add ${CLI_DIR} to it yourself." /SD IDOK
    Return
  ${EndIf}
  ${StrStr} $1 ";$0;" ";${CLI_DIR};"
  ${If} $1 != ""
    Return  ; there already
  ${EndIf}
  ${If} $0 == ""
    StrCpy $0 "${CLI_DIR}"
  ${Else}
    StrCpy $1 $0 1 -1
    ${If} $1 == ";"
      StrCpy $0 "$0${CLI_DIR}"
    ${Else}
      StrCpy $0 "$0;${CLI_DIR}"
    ${EndIf}
  ${EndIf}
  StrLen $1 $0
  ${If} $1 >= ${NSIS_MAX_STRLEN}
    MessageBox MB_OK|MB_ICONEXCLAMATION "Your PATH is too long for this installer to change safely. Add ${CLI_DIR} to it yourself." /SD IDOK
    Return
  ${EndIf}
  WriteRegExpandStr HKCU "Environment" "Path" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "CliOnPath" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd
!endif

Function un.RemoveCliFromPath
  Call un.ReadUserPath
  ${If} ${Errors}
  ${OrIf} $0 == ""
    Return
  ${EndIf}
  ${UnStrRep} $1 ";$0;" ";${CLI_DIR};" ";"
  StrCpy $1 $1 "" 1  ; the ends added above
  StrCpy $1 $1 -1
  ${If} $1 == ""
    DeleteRegValue HKCU "Environment" "Path"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" $1
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "CliOnPath"
  ${If} $0 = 1
    Call un.RemoveCliFromPath
  ${EndIf}
  Delete "$SMPROGRAMS\Pelmora.lnk"
  Delete "$SMPROGRAMS\Pelmora Station.lnk"
  ; The installed files by name: a folder the user shares with files of
  ; their own (pelmora.ini beside the program) keeps them.
  !include "${WORK}/remove_files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
