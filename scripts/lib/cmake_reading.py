# Reads a tree's CMake files for the layer check: their command calls, the calls that link
# libraries to targets, and the values a variable can take where a call uses it.
import os
import re

from tree_files import tree_files

VARIABLE = re.compile(r"\$\{([A-Za-z0-9_.+-]*)\}")
# Variables CMake sets to the system's own libraries: they link no target of the tree.
SYSTEM_LIBRARY_VARIABLES = ("CMAKE_DL_LIBS", "CMAKE_THREAD_LIBS_INIT")
# Variables that name folders, as include() paths use them.
TOP_FOLDER_VARIABLES = ("PROJECT_SOURCE_DIR", "CMAKE_SOURCE_DIR")
OWN_FOLDER_VARIABLES = ("CMAKE_CURRENT_SOURCE_DIR", "CMAKE_CURRENT_LIST_DIR")
# list() sub-commands that add values to the list they name, and those that only drop or
# reorder its values.
LIST_ADDING = {"APPEND": 2, "PREPEND": 2, "INSERT": 3}
LIST_KEEPING = ("REMOVE_ITEM", "REMOVE_AT", "REMOVE_DUPLICATES", "SORT", "REVERSE", "FILTER")
# Commands that write a variable named among their plain arguments, in ways not followed
# here (a function or macro the tree defines is one too).
WRITERS = ("string", "file", "math", "get_filename_component", "cmake_path", "cmake_parse_arguments",
           "get_property", "get_target_property", "get_directory_property", "get_source_file_property",
           "find_library", "find_path", "find_file", "find_program", "separate_arguments",
           "pkg_check_modules", "pkg_search_module", "execute_process", "try_compile", "try_run")
# How deep one variable's value may name another.
MAX_DEPTH = 16
# Words of target_link_libraries and link_libraries that name no library.
LINK_KEYWORDS = ("PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES",
                 "debug", "optimized", "general")
# The target properties that hold the libraries a target links, and those its users link
# through it; a folder's LINK_LIBRARIES (what link_libraries() appends to) is given to each
# target created after it in the folder, and copied to each subfolder as add_subdirectory()
# enters it.
LINK_PROPERTIES = ("LINK_LIBRARIES", "INTERFACE_LINK_LIBRARIES")
FOLDER_LINK_PROPERTY = "LINK_LIBRARIES"


class Call:
    """One command call: its name (lower case), its arguments (a quoted one unquoted, escapes
    read) and the line it starts on."""

    def __init__(self, name, arguments, line):
        self.name = name.lower()
        self.arguments = arguments
        self.line = line


def _unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1))
                  if m.group(1) in 'ntr\\"' else m.group(0), text)


def _bracket_end(text, at):
    """The end of the bracket argument or comment that opens at `at` ("[[", "[==["), or None
    when none opens there."""
    match = re.compile(r"\[(=*)\[").match(text, at)
    if not match:
        return None
    close = text.find("]" + match.group(1) + "]", match.end())
    return len(text) if close < 0 else close + len(match.group(1)) + 2


def _quoted_end(text, at):
    at += 1
    while at < len(text) and text[at] != '"':
        at += 2 if text[at] == "\\" else 1
    return min(at + 1, len(text))


def _comment_end(text, at):
    bracket = _bracket_end(text, at + 1)
    if bracket is not None:
        return bracket
    newline = text.find("\n", at)
    return len(text) if newline < 0 else newline


def _arguments(text, at):
    """The arguments of a call whose "(" ends before `at`, and where the call ends."""
    arguments, current, depth = [], None, 1
    while at < len(text):
        c = text[at]
        if current is None and c == "#":
            at = _comment_end(text, at)
        elif current is None and c == '"':
            end = _quoted_end(text, at)
            arguments.append(_unescape(text[at + 1:end - 1]))
            at = end
        elif current is None and c == "[" and _bracket_end(text, at) is not None:
            end = _bracket_end(text, at)
            arguments.append(re.sub(r"^\[=*\[\n?|\]=*\]$", "", text[at:end]))
            at = end
        elif c in " \t\r\n()":
            if current is not None:
                arguments.append(_unescape(current))
                current = None
            depth += {"(": 1, ")": -1}.get(c, 0)
            at += 1
            if depth == 0:
                break
        else:
            step = 2 if c == "\\" else 1
            current = (current or "") + text[at:at + step]
            at += step
    return arguments, at


def read_calls(text):
    """Every command call of a CMake file's text."""
    calls, at = [], 0
    while at < len(text):
        c = text[at]
        if c == "#":
            at = _comment_end(text, at)
        elif c == '"':
            at = _quoted_end(text, at)
        elif c.isalpha() or c == "_":
            start = at
            while at < len(text) and (text[at].isalnum() or text[at] == "_"):
                at += 1
            after = at
            while after < len(text) and text[after] in " \t":
                after += 1
            if after < len(text) and text[after] == "(":
                arguments, at = _arguments(text, after + 1)
                calls.append(Call(text[start:after].strip(), arguments, text.count("\n", 0, start) + 1))
        else:
            at += 1
    return calls


def split_list(text):
    """A CMake list's values: split at each ";" outside generator expressions, empty values
    dropped."""
    values, current, depth, at = [], "", 0, 0
    while at < len(text):
        if text.startswith("$<", at):
            depth += 1
            current += "$<"
            at += 2
            continue
        c = text[at]
        if c == ">" and depth:
            depth -= 1
        if c == ";" and not depth and not current.endswith("\\"):
            values.append(current)
            current = ""
        else:
            current += c
        at += 1
    values.append(current)
    return [value for value in values if value]


class Unresolved(Exception):
    pass


class LinkCall:
    """One call at path:line that links the libraries `items` (as written). It names its
    targets as written in `targets`, each with the call shown as `shown[target]`; or, with
    `targets` None, it adds them to a folder's LINK_LIBRARIES: that of the folder it names as
    `named`, or with `named` None that of the folder being configured. `folder` is that folder
    placed from the file's own. `reason`, when set, says why the check cannot follow the
    call."""

    def __init__(self, path, line, items, targets=None, shown=None, folder=None, named=None, reason=None):
        self.path, self.line, self.items = path, line, items
        self.targets, self.shown, self.folder, self.reason = targets, shown or {}, folder, reason
        self.named = named


class Directory:
    """A folder as a configure run processes it: entered by an add_subdirectory() of the
    folder `parent` (None for the top folder)."""

    def __init__(self, folder, parent):
        self.folder, self.parent = folder, parent


class Step:
    """One call a configure run meets, in the file at `path`, while it processes `directory`;
    for an add_subdirectory() of a folder of the tree, `entered` is the Directory it enters."""

    def __init__(self, path, call, directory, entered=None):
        self.path, self.call, self.directory, self.entered = path, call, directory, entered


def _after(arguments, word):
    return arguments[arguments.index(word) + 1:] if word in arguments else []


def _property_pairs(arguments):
    """The (name, value) pairs after PROPERTIES."""
    pairs = _after(arguments, "PROPERTIES")
    return list(zip(pairs[0::2], pairs[1::2]))


class CMakeTree:
    """The CMake files of a tree (every CMakeLists.txt and *.cmake outside build folders),
    by their paths from the root."""

    def __init__(self, root):
        self.root = root
        self.files = {}
        for path in tree_files(root):
            name = os.path.basename(path)
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as cmake:
                    self.files[path] = read_calls(cmake.read())
        self.functions = {call.arguments[0].lower() for calls in self.files.values() for call in calls
                          if call.name in ("function", "macro") and call.arguments}

    @staticmethod
    def tree_path(written, folder, list_folder=None):
        """The path from the root that `written`, a path in a call of a file of `folder`,
        names: relative to that folder, or to a folder variable at its start; None for a
        path outside the tree or through any other variable. A file included from another
        folder runs in the includer's `folder`; `list_folder` is then its own."""
        relative_to = folder
        for name in TOP_FOLDER_VARIABLES + OWN_FOLDER_VARIABLES:
            if written.startswith("${" + name + "}"):
                written = written[len(name) + 3:].lstrip("/")
                relative_to = "" if name in TOP_FOLDER_VARIABLES else \
                    (list_folder if name == "CMAKE_CURRENT_LIST_DIR" and list_folder is not None else folder)
        if "$" in written or os.path.isabs(written):
            return None
        path = os.path.normpath(os.path.join(relative_to, written))
        if path == ".":
            return ""
        return None if path == ".." or path.startswith("../") else path

    def _included(self, path):
        """The files of the tree that the file at `path` includes."""
        found = []
        for call in self.files.get(path, []):
            if call.name != "include" or not call.arguments:
                continue
            written = self.tree_path(call.arguments[0], os.path.dirname(path))
            if written in self.files and written != path:
                found.append(written)
        return found

    def link_calls(self):
        """Every call of the tree's CMake files that links libraries: target_link_libraries,
        set_property(TARGET ...) and set_target_properties of a link property, and, for a
        folder, link_libraries, set_property(DIRECTORY ...) and set_directory_properties of
        its LINK_LIBRARIES."""
        found = []
        for path, calls in self.files.items():
            body = None  # the function or macro whose body the calls are in
            for call in calls:
                if call.name in ("function", "macro"):
                    body = call.arguments[0] if call.arguments else call.name
                elif call.name in ("endfunction", "endmacro"):
                    body = None
                for link in self._link_calls_of(path, call):
                    if body and link.targets is None and not link.reason:
                        link.reason = f"{call.name}() in the body of {body}() links the targets of whichever " \
                                      f"folder calls {body}()"
                    found.append(link)
        return found

    def _link_calls_of(self, path, call):
        """The links one call makes, as LinkCall values."""
        name, arguments, folder = call.name, call.arguments, os.path.dirname(path)

        def on_targets(targets, items, head):
            return LinkCall(path, call.line, items, targets=targets,
                            shown={target: f"{name}({head}{target} ...)" for target in targets})

        def on_folder(items, written=None):
            place = folder if written is None else self.tree_path(written, folder)
            reason = None if place is not None else \
                f"{name}() names the folder {written}, which cannot be placed in the tree"
            return LinkCall(path, call.line, items, folder=place, named=written, reason=reason)

        if name == "target_link_libraries" and arguments:
            return [on_targets(arguments[:1], [a for a in arguments[1:] if a not in LINK_KEYWORDS], "")]
        if name == "link_libraries":
            return [on_folder([a for a in arguments if a not in LINK_KEYWORDS])]
        if name == "set_target_properties" and "PROPERTIES" in arguments:
            targets = arguments[:arguments.index("PROPERTIES")]
            return [on_targets(targets, [value], "") for key, value in _property_pairs(arguments)
                    if key in LINK_PROPERTIES]
        if name == "set_directory_properties":
            return [on_folder([value]) for key, value in _property_pairs(arguments) if key == FOLDER_LINK_PROPERTY]
        if name != "set_property" or "PROPERTY" not in arguments:
            return []
        at = arguments.index("PROPERTY")
        options = [a for a in arguments[:at] if a in ("APPEND", "APPEND_STRING")]
        scope = [a for a in arguments[:at] if a not in options]
        if not scope:
            return []
        property_name, items = (arguments[at + 1], arguments[at + 2:]) if at + 1 < len(arguments) else (None, [])
        if scope[0] == "TARGET" and property_name in LINK_PROPERTIES:
            link = on_targets(scope[1:], items, "TARGET ")
        elif scope[0] == "DIRECTORY" and property_name == FOLDER_LINK_PROPERTY and len(scope) <= 2:
            link = on_folder(items, scope[1] if len(scope) == 2 else None)
        else:
            return []
        if "APPEND_STRING" in options:
            link.reason = f"set_property(APPEND_STRING) joins its text to the last library of {property_name}"
        return [link]

    def configure_order(self):
        """The calls a configure run meets, as Steps in its order: from the top CMakeLists.txt,
        into each file of the tree that include() names and each folder of the tree that
        add_subdirectory() enters, at the call. Every branch of an if() is met, a loop's body
        once, and the calls of a function or macro body not where they are written. A file
        not met so is one the check cannot place."""
        top = "CMakeLists.txt"
        if top in self.files:
            yield from self._walk(top, Directory("", None), [top])

    def _walk(self, path, directory, files):
        """The Steps of the file at `path` while `directory` is processed; `files` are the
        files being walked, which no call enters again."""
        bodies = 0
        for call in self.files[path]:
            if call.name in ("function", "macro"):
                bodies += 1
            elif call.name in ("endfunction", "endmacro"):
                bodies = max(bodies - 1, 0)
            if bodies or call.name in ("endfunction", "endmacro"):
                continue
            step = Step(path, call, directory)
            if call.name not in ("include", "add_subdirectory") or not call.arguments:
                yield step
                continue
            written = self.tree_path(call.arguments[0], directory.folder, os.path.dirname(path))
            if call.name == "add_subdirectory" and written:
                written = os.path.join(written, "CMakeLists.txt")
                step.entered = Directory(os.path.dirname(written), directory) \
                    if written in self.files and written not in files else None
            yield step
            if written not in self.files or written in files:
                continue
            yield from self._walk(written, step.entered or directory, files + [written])

    def scope(self, path):
        """The files whose calls set the variables a call of `path` sees: the file, the
        CMakeLists.txt of its folder and of every folder above, and what each includes; and,
        as (file, True), the direct subfolders' CMakeLists.txt, whose PARENT_SCOPE sets
        reach the folder."""
        folder = os.path.dirname(path)
        chain = [path]
        while True:
            lists = os.path.normpath(os.path.join(folder, "CMakeLists.txt"))
            if lists not in chain and lists in self.files:
                chain.append(lists)
            if not folder:
                break
            folder = os.path.dirname(folder)
        found = []
        for file in chain:
            for each in [file] + self._included(file):
                if (each, False) not in found:
                    found.append((each, False))
        own = os.path.dirname(path)
        for file in self.files:
            if os.path.basename(file) == "CMakeLists.txt" and os.path.dirname(os.path.dirname(file)) == own \
                    and os.path.dirname(file) != own:
                found.append((file, True))
        return found

    def _values(self, name, path):
        """Every value that any call in the scope of `path` gives variable `name`."""
        values, set_anywhere = [], False
        for file, parent_only in self.scope(path):
            for call in self.files[file]:
                arguments = call.arguments
                if call.name == "set" and arguments and arguments[0] == name:
                    given = arguments[1:]
                    parent_scope = "PARENT_SCOPE" in given
                    if parent_only and not parent_scope:
                        continue
                    if "CACHE" in given:
                        given = given[:given.index("CACHE")]
                    # set(NAME ${NAME} more) adds to what NAME holds already.
                    values += [value for value in given if value not in ("PARENT_SCOPE", "${" + name + "}")]
                    set_anywhere = True
                elif parent_only:
                    continue
                elif call.name == "list" and len(arguments) > 1 and arguments[1] == name:
                    if arguments[0] in LIST_ADDING:
                        values += [value for value in arguments[LIST_ADDING[arguments[0]]:]
                                   if value != "${" + name + "}"]
                    elif arguments[0] not in LIST_KEEPING:
                        raise Unresolved(f"{file}:{call.line} changes {name} with list({arguments[0]}), "
                                         f"which the check does not follow")
                elif ((call.name in WRITERS or call.name in self.functions) and name in arguments) or \
                        (call.name == "foreach" and arguments[:1] == [name]) or \
                        (call.name in ("function", "macro") and name in arguments[1:]):
                    raise Unresolved(f"{file}:{call.line} sets {name} with {call.name}(), which the "
                                     f"check does not follow")
        if not set_anywhere:
            raise Unresolved(f"no set({name} ...) in the file, what it includes or a parent folder's")
        return values

    def expand(self, argument, path, depth=0):
        """The values of one argument of a call in the file at `path`, its variables
        replaced by each value they can take; raises Unresolved with the reason when a
        variable cannot be followed."""
        if depth > MAX_DEPTH:
            raise Unresolved("its variables name each other without end")
        match = VARIABLE.search(argument)
        if not match:
            if "${" in argument or "$ENV{" in argument or "$CACHE{" in argument:
                raise Unresolved("a variable named through another or read from the environment "
                                 "or cache")
            return split_list(argument)
        name = match.group(1)
        choices = [""] if name in SYSTEM_LIBRARY_VARIABLES else self._values(name, path)
        expanded = []
        for choice in choices or [""]:
            for value in self.expand(argument[:match.start()] + choice + argument[match.end():], path,
                                     depth + 1):
                if value not in expanded:
                    expanded.append(value)
        return expanded
