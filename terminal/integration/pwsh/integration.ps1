# Shell integration of the Quibra terminal for PowerShell; the terminal runs
# this text as a command after your profile. To load it by hand while the
# setting shell_integration is off, put
#   . <this file>
# in your $PROFILE.
if ($Host.Name -eq 'ConsoleHost' -and -not (Test-Path variable:global:__quibcLoaded)) {
  $global:__quibcLoaded = $true
  $global:__quibcRan = $false
  $global:__quibcSuffix = ''
  $global:__quibcEsc = [char]27

  if ($IsWindows -or $env:OS -eq 'Windows_NT') {
    try {
      $oem = (Get-ItemProperty 'HKLM:\SYSTEM\CurrentControlSet\Control\Nls\CodePage' -ErrorAction Stop).OEMCP
      $utf8 = New-Object System.Text.UTF8Encoding $false
      if ([Console]::OutputEncoding.CodePage -eq [int]$oem) { [Console]::OutputEncoding = $utf8 }
      if ([Console]::InputEncoding.CodePage -eq [int]$oem) { [Console]::InputEncoding = $utf8 }
    } catch {}
  }

  $global:__quibcUserPrompt = $function:prompt
  function global:prompt {
    $ok = $?
    $code = $global:LASTEXITCODE
    $e = $global:__quibcEsc
    $marks = ''
    if ($global:__quibcRan) {
      $status = if ($ok) { 0 } elseif ($code) { $code } else { 1 }
      $marks += "$e]133;D;$status$e\"
      $global:__quibcRan = $false
    }
    $location = $ExecutionContext.SessionState.Path.CurrentLocation
    $folder = $location.ProviderPath -replace '\\', '/'
    $marks += "$e]7;file://$($env:COMPUTERNAME)/$($folder.TrimStart('/'))$e\"
    $marks += "$e]133;A$($global:__quibcSuffix)$e\"
    if ($global:__quibcUserPrompt) {
      $text = & $global:__quibcUserPrompt
    } else {
      $text = "PS $($location.Path)> "
    }
    $global:LASTEXITCODE = $code
    "$marks$text$e]133;B$e\"
  }

  if (Get-Command PSConsoleHostReadLine -ErrorAction SilentlyContinue) {
    $global:__quibcReadLine = $function:PSConsoleHostReadLine
    function global:PSConsoleHostReadLine {
      $line = & $global:__quibcReadLine
      if (-not [string]::IsNullOrWhiteSpace($line)) {
        $global:__quibcRan = $true
        [Console]::Write("$($global:__quibcEsc)]133;C$($global:__quibcEsc)\")
      }
      $line
    }
  }

  function global:__quibcQuote([string]$text) {
    "'" + ($text -replace "(['\u2018\u2019\u201A\u201B])", '$1$1') + "'"
  }

  function global:__quibcGoto([string]$folder) {
    if ($folder -and -not [string]::Equals($folder, $PWD.ProviderPath, [StringComparison]::OrdinalIgnoreCase)) {
      try {
        Set-Location -LiteralPath $folder -ErrorAction Stop
        [Microsoft.PowerShell.PSConsoleReadLine]::InvokePrompt()
      } catch {}
    }
  }

  function global:__quibcRequest {
    $now = Get-Date
    $line = $null
    $cursor = $null
    foreach ($file in Get-ChildItem -LiteralPath $global:__quibcRequests -Filter '*.req' -File | Sort-Object Name) {
      $text = $null
      try { $text = [IO.File]::ReadAllText($file.FullName) } catch {}
      $age = ($now - $file.LastWriteTime).TotalSeconds
      Remove-Item -LiteralPath $file.FullName -ErrorAction SilentlyContinue
      if (-not $text -or $age -gt 10) { continue }
      $parts = $text -split "`n"
      $word = $parts[0]
      $folder = if ($parts.Count -gt 1) { $parts[1] } else { '' }
      $target = if ($parts.Count -gt 2) { $parts[2] } else { '' }
      [Microsoft.PowerShell.PSConsoleReadLine]::GetBufferState([ref]$line, [ref]$cursor)
      $empty = -not $line
      if ($empty) { __quibcGoto $folder }
      if (-not $target) { continue }
      $base = $PWD.ProviderPath.TrimEnd('\', '/') + [IO.Path]::DirectorySeparatorChar
      $below = $null
      if ($target.Length -gt $base.Length -and $target.StartsWith($base, [StringComparison]::OrdinalIgnoreCase)) {
        $below = $target.Substring($base.Length)
      }
      if ($word -eq 'insert') {
        $shown = if ($below) { $below } else { $target }
        [Microsoft.PowerShell.PSConsoleReadLine]::Insert((__quibcQuote $shown) + ' ')
      } elseif ($word -eq 'run') {
        $runWord = if ($below) { '& ' + (__quibcQuote ('.\' + $below)) } else { '& ' + (__quibcQuote $target) }
        if ($empty) {
          [Microsoft.PowerShell.PSConsoleReadLine]::Insert($runWord)
          [Microsoft.PowerShell.PSConsoleReadLine]::AcceptLine()
          return
        }
        [Microsoft.PowerShell.PSConsoleReadLine]::Insert($runWord + ' ')
      }
    }
  }

  $global:__quibcRequests = $env:QUIBC_REQUESTS
  Remove-Item env:QUIBC_REQUESTS -ErrorAction SilentlyContinue
  if (($IsWindows -or $env:OS -eq 'Windows_NT') -and $global:__quibcRequests -and
      (Get-Command Set-PSReadLineKeyHandler -ErrorAction SilentlyContinue)) {
    $handler = @{
      Chord = 'Ctrl+Alt+Shift+F12'
      BriefDescription = 'QuibraRequest'
      Description = 'Quibra: be in the panel''s folder, write a path, run a file'
      ScriptBlock = { __quibcRequest }
    }
    Set-PSReadLineKeyHandler @handler
    Set-PSReadLineKeyHandler @handler -ViMode Command
    $global:__quibcSuffix = ';quibc=requests'
  }
}
