# Shell integration of the Quibra terminal for fish; the terminal puts this
# folder's share folder on XDG_DATA_DIRS. To load it by hand while the setting
# shell_integration is off, put
#   source <this file>
# in your config.fish.
if status is-interactive; and not set -q __quibc_loaded
    set -g __quibc_loaded 1
    set -g __quibc_suffix ''
    set -g __quibc_host (command hostname 2>/dev/null)
    # Shells started inside get no request folder.
    set -g __quibc_requests "$QUIBC_REQUESTS"
    set -e QUIBC_REQUESTS

    function __quibc_precmd --on-event fish_prompt
        if functions -q fish_prompt; and not functions -q __quibc_user_prompt
            functions -c fish_prompt __quibc_user_prompt
            function fish_prompt
                __quibc_user_prompt
                printf '\033]133;B\033\\'
            end
        end
        printf '\033]7;file://%s%s\033\\' "$__quibc_host" "$PWD"
        printf '\033]133;A%s\033\\' "$__quibc_suffix"
    end

    function __quibc_preexec --on-event fish_preexec
        set -g __quibc_ran 1
        printf '\033]133;C\033\\'
    end

    function __quibc_postexec --on-event fish_postexec
        set -l ret $status
        if set -q __quibc_ran
            set -e __quibc_ran
            printf '\033]133;D;%s\033\\' $ret
        end
    end

    function __quibc_quote
        printf "'%s'" (string replace -a -- '\\' '\\\\' $argv[1] | string replace -a -- "'" "\\'")
    end

    function __quibc_goto
        if test -n "$argv[1]"; and test "$argv[1]" != "$PWD"
            builtin cd -- $argv[1] 2>/dev/null; or return 1
            printf '\033]7;file://%s%s\033\\' "$__quibc_host" "$PWD"
            commandline -f repaint
        end
    end

    function __quibc_request
        for file in $__quibc_requests/*.req
            set -l text (string collect < $file)
            set -l age (path mtime --relative -- $file 2>/dev/null)
            rm -f -- $file
            # A request whose wake keys went to a running program is not
            # done at a later prompt.
            if test -z "$text"; or test -z "$age"; or test "$age" -gt 10
                continue
            end
            set -l lines (string split \n -- $text)
            set -l word $lines[1]
            set -l folder $lines[2]
            set -l target $lines[3]
            set -l empty 0
            if test -z (commandline | string collect)
                set empty 1
                __quibc_goto $folder
            end
            test -n "$target"; or continue
            set -l base (string trim -r -c / -- $PWD)/
            set -l below (string replace -- $base '' $target)
            if not string match -q -- "$base?*" $target
                set below ''
            end
            switch $word
                case insert
                    if test -n "$below"
                        commandline -i -- (__quibc_quote $below)' '
                    else
                        commandline -i -- (__quibc_quote $target)' '
                    end
                case run
                    set -l run_word (__quibc_quote $target)
                    if test -n "$below"
                        set run_word (__quibc_quote ./$below)
                    end
                    if test $empty = 1
                        commandline -r -- $run_word
                        commandline -f execute
                        return
                    end
                    commandline -i -- "$run_word "
            end
        end
    end

    # The request key needs the key handling of fish 4.
    set -l major (string split -- . $version)[1]
    if test -n "$__quibc_requests"; and test "$major" -ge 4 2>/dev/null
        for mode in default insert
            bind -M $mode \e\[57770u __quibc_request
        end
        set -g __quibc_suffix ';quibc=requests'
    end
end
