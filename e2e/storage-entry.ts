// What the storage test injects into the served page: the front end's own storage operations and
// the folder store, bundled on the fly from ui/lib.
export {
  createTree,
  deleteTree,
  listTrees,
  loadTree,
  pickFolder,
  saveTree,
} from "../ui/lib/storage";
export { useFolderPathStore } from "../ui/lib/stores";
