# Shell integration of the Quibra terminal for bash; the terminal loads it
# with --init-file. To load it by hand while the setting shell_integration is
# off, put
#   . <this file>
# at the end of your .bashrc, with QUIBC_SHELL_LOGIN unset.

# Marked first, so a .bashrc that sources this file again reads nothing twice.
if [[ ${QUIBC_SHELL_LOGIN-} == 1 ]]; then
  unset QUIBC_SHELL_LOGIN
  QUIBC_INTEGRATION_SOURCED=1
  if [[ -r /etc/profile ]]; then
    . /etc/profile
  fi
  for __quibc_file in ~/.bash_profile ~/.bash_login ~/.profile; do
    if [[ -r $__quibc_file ]]; then
      . "$__quibc_file"
      break
    fi
  done
  unset __quibc_file
elif [[ -z ${QUIBC_INTEGRATION_SOURCED-} ]]; then
  QUIBC_INTEGRATION_SOURCED=1
  if [[ -r /etc/bash.bashrc ]]; then
    . /etc/bash.bashrc
  fi
  if [[ -r ~/.bashrc ]]; then
    . ~/.bashrc
  fi
fi
QUIBC_INTEGRATION_SOURCED=1

if [[ $- == *i* && -z ${__quibc_loaded-} ]]; then
  __quibc_loaded=1
  __quibc_status=0
  __quibc_ran=
  __quibc_armed=
  __quibc_erase=0
  __quibc_suffix=
  __quibc_b='\[\033]133;B\033\\\]'
  __quibc_windows=
  __quibc_folder=
  __quibc_folder_url=
  if [[ $OSTYPE == msys* || $OSTYPE == cygwin* ]] && command -v cygpath >/dev/null 2>&1; then
    __quibc_windows=1
  fi

  __quibc_begin() {
    __quibc_status=$?
    __quibc_armed=
    if ((__quibc_erase > 0)); then
      builtin printf '\033[%dA\r\033[J' "$__quibc_erase"
      __quibc_erase=0
    fi
    if [[ -n $__quibc_ran ]]; then
      builtin printf '\033]133;D;%d\033\\' "$__quibc_status"
      __quibc_ran=
    fi
    return "$__quibc_status"
  }

  __quibc_end() {
    local ret=$?
    if [[ -n $__quibc_windows ]]; then
      if [[ $__quibc_folder != "$PWD" ]]; then
        __quibc_folder=$PWD
        __quibc_folder_url=$(cygpath -m -- "$PWD")
        if [[ $__quibc_folder_url == [A-Za-z]:* ]]; then
          __quibc_folder_url=/$__quibc_folder_url
        fi
      fi
      builtin printf '\033]7;file://%s%s\033\\' "${HOSTNAME-}" "$__quibc_folder_url"
    else
      builtin printf '\033]7;file://%s%s\033\\' "${HOSTNAME-}" "$PWD"
    fi
    builtin printf '\033]133;A%s\033\\' "$__quibc_suffix"
    if [[ $PS1 != *"$__quibc_b" ]]; then
      PS1+=$__quibc_b
    fi
    __quibc_armed=1
    return "$ret"
  }

  __quibc_preexec() {
    [[ -n $__quibc_armed && -z ${COMP_LINE-} ]] || return 0
    case $BASH_COMMAND in
      __quibc_*) return 0 ;;
    esac
    __quibc_armed=
    __quibc_ran=1
    builtin printf '\033]133;C\033\\'
  }

  if [[ $(declare -p PROMPT_COMMAND 2>/dev/null) == "declare -a"* ]]; then
    PROMPT_COMMAND=(__quibc_begin "${PROMPT_COMMAND[@]}" __quibc_end)
  else
    __quibc_user_pc=${PROMPT_COMMAND-}
    while [[ $__quibc_user_pc == *[\;\ $'\n'] ]]; do
      __quibc_user_pc=${__quibc_user_pc%?}
    done
    PROMPT_COMMAND="__quibc_begin${__quibc_user_pc:+; $__quibc_user_pc}; __quibc_end"
    unset __quibc_user_pc
  fi
  trap '__quibc_preexec' DEBUG

  # Requests need line editing and bash 5.1, which lets a bound function
  # rebind keys while it runs.
  if [[ :$SHELLOPTS: == *:emacs:* || :$SHELLOPTS: == *:vi:* ]] &&
    ((BASH_VERSINFO[0] > 5 || (BASH_VERSINFO[0] == 5 && BASH_VERSINFO[1] >= 1))); then
    __quibc_suffix=';quibc=requests'
    __quibc_word=
    __quibc_word_run=
    __quibc_keymap=emacs-standard

    __quibc_quote() {
      REPLY="'${1//\'/\'\\\'\'}'"
    }

    __quibc_unix_path() {
      REPLY=$1
      if [[ -n $__quibc_windows && -n $1 ]]; then
        REPLY=$(cygpath -u -- "$1")
      fi
    }

    # The key after a bound function either accepts the line or does nothing.
    __quibc_next() {
      if [[ $2 == accept ]]; then
        bind -m "$1" '"\e[57789~": accept-line'
      else
        bind -m "$1" '"\e[57789~": ""'
      fi
    }

    # Goes to the folder silently; the prompt's rows are erased at the next
    # prompt, once the empty line is accepted.
    __quibc_goto() {
      [[ -n $1 && $1 != "$PWD" ]] || return 1
      local rows=${PS1@P}
      builtin cd -- "$1" >/dev/null 2>&1 || return 1
      rows=${rows//[!$'\n']/}
      __quibc_erase=$((${#rows} + 1))
      return 0
    }

    __quibc_cd() {
      local dir
      IFS= read -rs -d $'\a' dir
      __quibc_unix_path "$dir"
      if [[ -z $READLINE_LINE ]] && __quibc_goto "$REPLY"; then
        __quibc_next "$1" accept
      else
        __quibc_next "$1"
      fi
    }

    __quibc_ask() {
      local dir p empty=
      IFS= read -rs -d $'\a' dir
      IFS= read -rs -d $'\a' p
      __quibc_keymap=$1
      __quibc_word=
      __quibc_word_run=
      [[ -z $READLINE_LINE ]] && empty=1
      __quibc_unix_path "$dir"
      dir=$REPLY
      __quibc_unix_path "$p"
      p=$REPLY
      local moved=
      if [[ -n $empty ]] && __quibc_goto "$dir"; then
        moved=1
      fi
      if [[ -n $p ]]; then
        local base=${PWD%/}/
        if [[ $p == "$base"?* ]]; then
          if [[ $2 == run ]]; then
            __quibc_quote "./${p#"$base"}"
          else
            __quibc_quote "${p#"$base"}"
          fi
        else
          __quibc_quote "$p"
        fi
        __quibc_word=$REPLY
        if [[ $2 == run && -n $empty ]]; then
          __quibc_word_run=1
        fi
      fi
      if [[ -n $moved ]]; then
        __quibc_next "$1" accept
      else
        __quibc_next "$1"
      fi
    }

    __quibc_word() {
      if [[ -z $__quibc_word ]]; then
        __quibc_next "$__quibc_keymap"
      elif [[ -n $__quibc_word_run ]]; then
        READLINE_LINE=$__quibc_word
        READLINE_POINT=${#READLINE_LINE}
        __quibc_next "$__quibc_keymap" accept
      else
        READLINE_LINE=${READLINE_LINE:0:READLINE_POINT}"$__quibc_word "${READLINE_LINE:READLINE_POINT}
        READLINE_POINT=$((READLINE_POINT + ${#__quibc_word} + 1))
        __quibc_next "$__quibc_keymap"
      fi
      __quibc_word=
      __quibc_word_run=
    }

    for __quibc_map in emacs-standard vi-insert vi-command; do
      bind -m "$__quibc_map" -x "\"\\e[57780~\": __quibc_cd $__quibc_map"
      bind -m "$__quibc_map" -x "\"\\e[57781~\": __quibc_ask $__quibc_map insert"
      bind -m "$__quibc_map" -x "\"\\e[57782~\": __quibc_ask $__quibc_map run"
      bind -m "$__quibc_map" -x '"\e[57783~": __quibc_word'
      bind -m "$__quibc_map" '"\e[57789~": ""'
      bind -m "$__quibc_map" '"\e[57770~": "\e[57780~\e[57789~"'
      bind -m "$__quibc_map" '"\e[57771~": "\e[57781~\e[57789~\e[57783~\e[57789~"'
      bind -m "$__quibc_map" '"\e[57772~": "\e[57782~\e[57789~\e[57783~\e[57789~"'
    done
    unset __quibc_map
  fi
fi
