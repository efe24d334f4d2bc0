# PowerShell completion for @@ROOT@@
#
# Load it in the current session with:
#     @@ROOT@@ completion powershell | Out-String | Invoke-Expression

# Appends one line to the file named by BASH_COMP_DEBUG_FILE, when that is set.
function __@@IDENT@@_Debug([string]$Line) {
    if ($env:BASH_COMP_DEBUG_FILE) {
        Add-Content -LiteralPath $env:BASH_COMP_DEBUG_FILE -Value $Line
    }
}

# Quotes a value for the command line when it holds characters that PowerShell treats specially.
function __@@IDENT@@_Quote([string]$Value) {
    if ($Value -match '[\s''"`$(){}\[\];,|&<>@#]') {
        return "'" + ($Value -replace "'", "''") + "'"
    }
    return $Value
}

Register-ArgumentCompleter -Native -CommandName '@@ROOT@@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the one at the cursor, as the shell split them.
    $words = @()
    foreach ($element in $CommandAst.CommandElements | Select-Object -Skip 1) {
        if ($element.Extent.EndOffset -ge $CursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words += $element.Value
        } else {
            $words += $element.Extent.Text
        }
    }
    $current = [string]$WordToComplete
    $request = @('@@REQUEST@@') + $words + @($current)
    __@@IDENT@@_Debug "completion request: $($request -join ' ')"

    # Before 7.3 (and in the legacy mode) an empty argument never reaches a native program.
    $version = $PSVersionTable.PSVersion
    $passing = Get-Variable -Name PSNativeCommandArgumentPassing -ValueOnly -ErrorAction SilentlyContinue
    if ($current -eq '' -and ($version.Major -lt 7 -or ($version.Major -eq 7 -and $version.Minor -lt 3) -or
            $passing -eq 'Legacy')) {
        $request[-1] = '""'
    }

    $savedActiveHelp = $env:@@ACTIVE_HELP_VAR@@
    $env:@@ACTIVE_HELP_VAR@@ = '0'
    try {
        $answer = @(& '@@ROOT@@' @request 2> $null)
    } finally {
        $env:@@ACTIVE_HELP_VAR@@ = $savedActiveHelp
    }

    $directive = @@ERROR@@
    if ($answer.Count -gt 0 -and [string]$answer[-1] -match '^:(\d+)$') {
        $directive = [int]$Matches[1]
        $answer = @($answer | Select-Object -SkipLast 1)
    }
    __@@IDENT@@_Debug "directive: $directive"

    $candidates = @()
    foreach ($line in $answer) {
        $line = [string]$line
        if ($line -eq '' -or $line.StartsWith('@@ACTIVE_HELP_MARKER@@')) { continue }
        __@@IDENT@@_Debug "candidate: $line"
        $parts = @($line -split "`t", 2)
        $note = if ($parts.Count -gt 1) { $parts[1] } else { '' }
        $candidates += [pscustomobject]@{ Value = $parts[0]; Note = $note }
    }

    # A result that leaves the word as it is: offering nothing would let PowerShell
    # fall back to file names.
    $nothing = {
        $text = if ($WordToComplete) { [string]$WordToComplete } else { ' ' }
        [System.Management.Automation.CompletionResult]::new($text, $text, 'ParameterValue', $text)
    }

    if ($directive -band @@ERROR@@) {
        __@@IDENT@@_Debug 'the program reported an error: no completions'
        return (& $nothing)
    }

    if ($directive -band (@@FILTER_FILE_EXT@@ -bor @@FILTER_DIRS@@)) {
        # The word may hold a flag ("--flag=") and a folder before the name being completed.
        $lead = ''
        $typed = $current
        if ($typed -match '^(-[^=]*=)(.*)$') {
            $lead = $Matches[1]
            $typed = $Matches[2]
        }
        $cut = [Math]::Max($typed.LastIndexOf('/'), $typed.LastIndexOf('\'))
        $folder = $typed.Substring(0, $cut + 1)
        $leaf = $typed.Substring($cut + 1)
        $base = '.'
        if (($directive -band @@FILTER_DIRS@@) -and $candidates.Count -gt 0) { $base = $candidates[0].Value }
        if ($folder) { $base = Join-Path $base $folder }
        $items = @(Get-ChildItem -LiteralPath $base -Force -ErrorAction SilentlyContinue |
            Where-Object { $_.Name.StartsWith($leaf, [System.StringComparison]::Ordinal) })
        $results = @()
        foreach ($item in $items) {
            $text = $lead + $folder + $item.Name
            if ($item.PSIsContainer) {
                $results += [System.Management.Automation.CompletionResult]::new(
                    (__@@IDENT@@_Quote $text), $item.Name, 'ProviderContainer', $item.Name)
            } elseif ($directive -band @@FILTER_FILE_EXT@@) {
                # Files with one of the extensions given; every file when none is given.
                $wanted = $candidates.Count -eq 0
                foreach ($ext in $candidates) {
                    if ($item.Name.EndsWith('.' + $ext.Value, [System.StringComparison]::Ordinal)) { $wanted = $true }
                }
                if ($wanted) {
                    $results += [System.Management.Automation.CompletionResult]::new(
                        (__@@IDENT@@_Quote $text), $item.Name, 'ProviderItem', $item.Name)
                }
            }
        }
        if ($results.Count -eq 0) { return (& $nothing) }
        return $results
    }

    $matching = @($candidates | Where-Object { $_.Value.StartsWith($current, [System.StringComparison]::Ordinal) })
    if ($matching.Count -eq 0) {
        if ($directive -band @@NO_FILE_COMP@@) { return (& $nothing) }
        return   # PowerShell completes file names itself
    }
    if (-not ($directive -band @@KEEP_ORDER@@)) {
        $matching = @($matching | Sort-Object -Property Value -CaseSensitive)
    }
    $space = if ($directive -band @@NOSPACE@@) { '' } else { ' ' }
    foreach ($candidate in $matching) {
        $tip = if ($candidate.Note) { $candidate.Note } else { $candidate.Value }
        [System.Management.Automation.CompletionResult]::new(
            (__@@IDENT@@_Quote $candidate.Value) + $space, $candidate.Value, 'ParameterValue', $tip)
    }
}
