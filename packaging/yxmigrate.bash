# Bash completion for yxmigrate: its options, the item names of --items (also after a comma),
# directories for --prefix and --app-dir, and the backups of the prefix for "yxmigrate undo"
# and its --forget, files for "yxmigrate export", "yxmigrate verify" and "yxmigrate import",
# and the options of "yxmigrate status".
# Plain bash, so it works whether or not the bash-completion package is loaded.

_yxmigrate() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local prev="${COMP_WORDS[COMP_CWORD-1]}"
    # "--items=fo" comes as "--items" "=" "fo", since "=" breaks words.
    if [[ "$cur" == "=" ]]; then
        cur=""
        prev="${COMP_WORDS[COMP_CWORD-1]}"
    elif [[ "$prev" == "=" && $COMP_CWORD -ge 2 ]]; then
        prev="${COMP_WORDS[COMP_CWORD-2]}"
    fi
    local undo=0 status=0 bundle="" word prefix="${WINEPREFIX:-$HOME/.wine}" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        [[ $i -eq 1 && "$word" == undo ]] && undo=1
        [[ $i -eq 1 && "$word" == status ]] && status=1
        [[ $i -eq 1 && ("$word" == export || "$word" == verify || "$word" == import) ]] &&
            bundle="$word"
        if [[ "$word" == --prefix ]]; then
            if [[ "${COMP_WORDS[i+1]}" == "=" ]]; then
                prefix="${COMP_WORDS[i+2]}"
            else
                prefix="${COMP_WORDS[i+1]}"
            fi
        fi
    done
    prefix="${prefix/#\~/$HOME}"

    COMPREPLY=()
    case "$prev" in
        --prefix | --app-dir)
            local IFS=$'\n'
            COMPREPLY=($(compgen -d -- "$cur"))
            compopt -o filenames 2>/dev/null
            return 0
            ;;
        --log)
            local IFS=$'\n'
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            return 0
            ;;
        --release | --wait)
            return 0
            ;;
        --items)
            # Complete the last name of the list; the names before it stay as they are.
            local done="" last="$cur"
            if [[ "$cur" == *,* ]]; then
                done="${cur%,*},"
                last="${cur##*,}"
            fi
            local name
            for name in sysvars aliases accelerators menus keyboard aliasfiles \
                product-linetypes user-linetypes product-hatch user-hatch fonts; do
                [[ "$name" == "$last"* ]] && COMPREPLY+=("$done$name")
            done
            if [[ -z "$done" ]]; then
                for name in all none; do
                    [[ "$name" == "$last"* ]] && COMPREPLY+=("$name")
                done
            fi
            compopt -o nospace 2>/dev/null
            return 0
            ;;
    esac

    local options
    if [[ -n "$bundle" ]]; then
        # The bundle's file; export also takes what chooses the release and its items, import
        # a migration's own options.
        options="--help"
        [[ "$bundle" == export ]] && options="--prefix --app-dir --release --items --32-bit --help"
        [[ "$bundle" == import ]] && options="--prefix --app-dir --32-bit --release --items --yes
            --again --cancel --strict --dry-run --no-backup --keep-newer --json --wait --no-wait --log --help"
        if [[ "$cur" != -* ]]; then
            local IFS=$'\n'
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            return 0
        fi
    elif [[ $status -eq 1 ]]; then
        options="--prefix --32-bit --json --help"
    elif [[ $undo -eq 1 ]]; then
        options="--prefix --list --forget --json --wait --no-wait --log --help --version"
        # The backup to undo or to forget ("--forget ID", "--forget=ID").
        if [[ "$cur" != -* ]]; then
            local backup ids=()
            # In the user's local application data, and where earlier versions kept them.
            for backup in "$prefix"/drive_c/users/*/AppData/Local/YxMiglib/Backups/*/ \
                "$prefix"/yxmigrate-backups/*/; do
                [[ -d "$backup" ]] && ids+=("$(basename "$backup")")
            done
            COMPREPLY=($(compgen -W "${ids[*]}" -- "$cur"))
            return 0
        fi
    else
        options="--prefix --app-dir --explicit --32-bit --release --items --yes --again
            --cancel --strict --dry-run --no-backup --keep-newer --json --wait --no-wait --log --help
            --version"
        if [[ $COMP_CWORD -eq 1 && "$cur" != -* ]]; then
            COMPREPLY=($(compgen -W "undo export verify import status" -- "$cur"))
            return 0
        fi
    fi
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}

complete -F _yxmigrate yxmigrate
