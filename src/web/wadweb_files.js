// Inside the module: a file the player renames into place (as every file it writes is put in
// place) is offered as a download under that name when it is an export, not one of the
// player's own TempFiles (entries::TempFileName: "ntem" + number + ".$$W").
Module['preRun'] = [function () {
  const rename = FS.rename;
  FS.rename = function (from, to) {
    rename(from, to);
    const name = to.slice(to.lastIndexOf('/') + 1);
    if (!/^ntem-?[0-9]+\.\$\$W$/.test(name)) Module.wadwebPage.download(name, FS.readFile(to));
  };
}];
